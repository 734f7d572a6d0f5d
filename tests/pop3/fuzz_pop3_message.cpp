// libFuzzer target: any bytes as a downloaded message. Every input is mapped; must not crash,
// hang or leave a text with a bare CR or LF or a NUL.

#include "engine/pop3/Pop3Component.h"

#include <cstdint>
#include <cstdlib>

namespace {

void requireEngineText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r')) {
            if (i + 1 >= text.size() || text[i + 1] != QLatin1Char('\n'))
                std::abort();
            ++i;
        } else if (text[i] == QLatin1Char('\n') || text[i].isNull()) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CPop3Message message;
    if (!parsePop3Message(reinterpret_cast<const char *>(data), qsizetype(size), message))
        std::abort();
    requireEngineText(message.Headers);
    requireEngineText(message.BodyText);
    for (const CMimePart &part : message.MIMEPARTS.parts)
        requireEngineText(part.Content);
    return 0;
}

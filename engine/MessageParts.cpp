#include "engine/MessageParts.h"

#include "engine/pop3/Pop3Component.h"

namespace MessageParts {

qint16 find(const CMimeParts &parts, const QString &kind)
{
    // The counter is wider than the count, so a message with the most parts still ends.
    const int count = parts.Count();
    for (int k = 1; k <= count; ++k)
        if (parts(qint16(k)).ContentSubType.contains(kind, Qt::CaseInsensitive))
            return qint16(k);
    return 0;
}

QVector<MessagePartText> texts(const CMimeParts &parts)
{
    QVector<MessagePartText> result;
    const int count = parts.Count();
    result.reserve(count);
    for (int k = 1; k <= count; ++k)
        result.push_back({parts(qint16(k)).ContentSubType, parts(qint16(k)).GetChunk(MaxChunk, 0)});
    return result;
}

} // namespace MessageParts

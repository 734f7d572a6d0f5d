#include "data/MessageSeam.h"

#include "data/ProcessContext.h"

#include <cstdio>

namespace {

class ConsoleSeam final : public MessageSeam
{
public:
    MsgAnswer showMessage(MsgIcon, MsgButtons buttons, const QString &title, const QString &text,
                          MsgKind) override
    {
        QString shown = text;
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        std::fprintf(stderr, "[%s] %s\n", qPrintable(title), qPrintable(shown));
        // Nobody can answer: take the answer that changes nothing.
        switch (buttons) {
        case MsgButtons::Ok:
            return MsgAnswer::Ok;
        case MsgButtons::OkCancel:
        case MsgButtons::YesNoCancel:
            return MsgAnswer::Cancel;
        case MsgButtons::YesNo:
            return MsgAnswer::No;
        }
        return MsgAnswer::Ok;
    }
    QString getOpenFileName(const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QString getExistingDirectory(const QString &, const QString &) override { return {}; }
};

ConsoleSeam g_console;

MessageSeam *&installedSeam()
{
    static MessageSeam *seam = nullptr;
    return seam;
}

} // namespace

MessageSeam &messageSeam()
{
    if (const auto programs = followedProcessContext().messageSeam)
        return programs();
    MessageSeam *installed = installedSeam();
    return installed ? *installed : static_cast<MessageSeam &>(g_console);
}

void installMessageSeam(MessageSeam *seam)
{
    installedSeam() = seam;
}

QString applicationTitle()
{
    return QStringLiteral("Vandrel");
}

void msgInformation(const QString &text, const QString &title)
{
    messageSeam().showMessage(MsgIcon::Information, MsgButtons::Ok, title, text);
}

void msgError(const QString &text, const QString &title)
{
    messageSeam().showMessage(MsgIcon::Critical, MsgButtons::Ok, title, text);
}

void msgExclamation(const QString &text, const QString &title)
{
    messageSeam().showMessage(MsgIcon::Warning, MsgButtons::Ok, title, text);
}

void msgPlain(const QString &text, const QString &title)
{
    messageSeam().showMessage(MsgIcon::None, MsgButtons::Ok, title, text);
}

bool msgYesNo(const QString &text, MsgIcon icon, const QString &title)
{
    return messageSeam().showMessage(icon, MsgButtons::YesNo, title, text) == MsgAnswer::Yes;
}

#include "MessageSeam.h"

#include "ProcessShared.h"

#include <QVariant>
#include <cstdio>

namespace {

const char kSeamProperty[] = "vandrelMessageSeam";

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

} // namespace

MessageSeam &messageSeam()
{
    const quintptr installed = processSharedValue(kSeamProperty).value<quintptr>();
    return installed ? *reinterpret_cast<MessageSeam *>(installed) : static_cast<MessageSeam &>(g_console);
}

void installMessageSeam(MessageSeam *seam)
{
    setProcessSharedValue(kSeamProperty, QVariant::fromValue(reinterpret_cast<quintptr>(seam)));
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

/*
 * Routes every message box and dialog to one seam: the one a followed ProcessContext supplies,
 * else the installed one, else a console printer. An open MessageCollector stands in front of that
 * seam, gathering Ok-only boxes and merging them into one box when it is flushed or destroyed; any
 * question or dialog flushes first. Open collectors form a stack through openCollector and
 * m_outer, so they close in the reverse order of opening.
 */
#include "data/MessageSeam.h"

#include "data/ProcessContext.h"

#include <QUrl>

#include <cstdio>
#include <utility>

namespace {

class ConsoleSeam final : public MessageSeam
{
public:
    MsgAnswer showMessage(MsgIcon, MsgButtons buttons, const QString &title, const QString &text,
                          MsgKind, MsgAnswer) override
    {
        QString shown = text;
        // Gathered boxes are joined with '\r' (see flush), so these become newlines for the
        // terminal.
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
    // An empty path is what callers read as a cancelled dialog.
    QString getOpenFileName(const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QString getExistingDirectory(const QString &, const QString &) override { return {}; }
    // Without a desktop the address is printed for the user to open on any machine.
    bool openUrl(const QUrl &url) override
    {
        std::fprintf(stderr, "Open this address in a web browser:\n%s\n", url.toEncoded().constData());
        return true;
    }
};

// One process-wide console seam, used when nothing else is in place.
ConsoleSeam g_console;

MessageSeam *&installedSeam()
{
    static MessageSeam *seam = nullptr;
    return seam;
}

MessageCollector *&openCollector()
{
    static MessageCollector *collector = nullptr;
    return collector;
}

} // namespace

MessageSeam &shownMessageSeam()
{
    // A seam supplied by the followed ProcessContext takes precedence over the one installed here.
    if (const auto programs = followedProcessContext().messageSeam)
        return programs();
    MessageSeam *installed = installedSeam();
    return installed ? *installed : static_cast<MessageSeam &>(g_console);
}

namespace {

// How much a box's icon weighs when boxes become one: the gravest one is shown.
int gravity(MsgIcon icon)
{
    // Question ranks with None, so a question icon never replaces another one when boxes merge.
    switch (icon) {
    case MsgIcon::None:
    case MsgIcon::Question:
        return 0;
    case MsgIcon::Information:
        return 1;
    case MsgIcon::Warning:
        return 2;
    case MsgIcon::Critical:
        return 3;
    }
    return 0;
}

} // namespace

MessageSeam &messageSeam()
{
    MessageCollector *collector = openCollector();
    // A collector gathers only while the installed seam is the one it opened under; once another
    // seam is installed, boxes go past it.
    if (collector && collector->m_installedAtOpen == installedSeam())
        return *collector;
    return shownMessageSeam();
}

MessageCollector::MessageCollector() : m_outer(openCollector()), m_installedAtOpen(installedSeam())
{
    // The collector becomes the top of the stack; the previous top is kept in m_outer and restored
    // by the destructor.
    openCollector() = this;
}

MessageCollector::~MessageCollector()
{
    flush();
    openCollector() = m_outer;
}

MessageSeam &MessageCollector::below() const
{
    // An inner collector hands its merged box to the outer one, which gathers it again.
    return m_outer ? static_cast<MessageSeam &>(*m_outer) : shownMessageSeam();
}

void MessageCollector::flush()
{
    if (m_boxes.isEmpty())
        return;
    // m_boxes is emptied before anything is shown, so a second flush during the show finds nothing
    // to repeat.
    const QList<Box> boxes = std::exchange(m_boxes, {});
    Box one = boxes.first();
    // The first box's title is kept. An Information box "A" followed by a Warning box "B" become
    // one Warning box reading "A\r\rB"; a RuntimeError kind among them makes the whole box one.
    for (qsizetype i = 1; i < boxes.size(); ++i) {
        const Box &next = boxes[i];
        one.text += QStringLiteral("\r\r") + next.text;
        if (gravity(next.icon) > gravity(one.icon))
            one.icon = next.icon;
        if (next.kind == MsgKind::RuntimeError)
            one.kind = MsgKind::RuntimeError;
    }
    // The merged box always has only an Ok button.
    below().showMessage(one.icon, MsgButtons::Ok, one.title, one.text, one.kind);
}

MsgAnswer MessageCollector::showMessage(MsgIcon icon, MsgButtons buttons, const QString &title,
                                        const QString &text, MsgKind kind, MsgAnswer defaultAnswer)
{
    // Ok-only boxes are answered Ok at once and shown later.
    if (buttons == MsgButtons::Ok) {
        m_boxes.append({icon, title, text, kind});
        return MsgAnswer::Ok;
    }
    // A question is answered now, after what led to it.
    flush();
    return below().showMessage(icon, buttons, title, text, kind, defaultAnswer);
}

QString MessageCollector::getOpenFileName(const QString &title, const QString &folder, const QString &filter)
{
    flush();
    return below().getOpenFileName(title, folder, filter);
}

QString MessageCollector::getExistingDirectory(const QString &title, const QString &folder)
{
    flush();
    return below().getExistingDirectory(title, folder);
}

QString MessageCollector::getSaveFileName(const QString &title, const QString &path, const QString &filter)
{
    flush();
    return below().getSaveFileName(title, path, filter);
}

bool MessageCollector::openUrl(const QUrl &url)
{
    flush();
    return below().openUrl(url);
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
    return messageSeam().showMessage(icon, MsgButtons::YesNo, title, text, MsgKind::Message, MsgAnswer::Yes)
        == MsgAnswer::Yes;
}

bool msgYesNoDestructive(const QString &text, MsgIcon icon, const QString &title)
{
    return messageSeam().showMessage(icon, MsgButtons::YesNo, title, text, MsgKind::Message, MsgAnswer::No)
        == MsgAnswer::Yes;
}

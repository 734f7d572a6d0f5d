#pragma once

#include <QList>
#include <QString>

class QUrl;

// Every message box and dialog of the program goes through this seam: the desktop installs a
// widget implementation, tests install a scripted answerer, and without either the messages
// are printed to the console (headless runs).

enum class MsgIcon { None, Information, Warning, Critical, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };
// What a box is for, so that recorders can tell a runtime-error report from a plain message.
enum class MsgKind { Message, RuntimeError };

class MessageSeam
{
public:
    virtual ~MessageSeam() = default;

    // `defaultAnswer` is the answer Enter gives to a question; one that is not among the
    // box's buttons (Ok on a Yes/No question) means its first button.
    virtual MsgAnswer showMessage(MsgIcon icon, MsgButtons buttons, const QString &title,
                                  const QString &text, MsgKind kind = MsgKind::Message,
                                  MsgAnswer defaultAnswer = MsgAnswer::Ok) = 0;
    // Empty result means the user cancelled.
    virtual QString getOpenFileName(const QString &title, const QString &folder,
                                    const QString &filter) = 0;
    virtual QString getExistingDirectory(const QString &title, const QString &folder) = 0;
    // `path` is the file offered; empty when the user cancelled. A seam that cannot ask cancels.
    virtual QString getSaveFileName(const QString &title, const QString &path, const QString &filter)
    {
        (void)title, (void)path, (void)filter;
        return {};
    }
    // Opens `url` in the user's web browser; false when none could be opened.
    virtual bool openUrl(const QUrl &url) = 0;
};

// The installed seam (the console seam when none is installed). The engine library loaded at
// run time reaches the program's seam through the readers it is handed (ProcessContext).
MessageSeam &messageSeam();
// Installs `seam` (not owned); nullptr returns to the console seam.
void installMessageSeam(MessageSeam *seam);
// The seam boxes reach past any open collector.
MessageSeam &shownMessageSeam();

// The title plain boxes carry when the caller names none.
QString applicationTitle();

// One operation (an export, an account deletion, applying settings) opens one of these; the
// boxes shown while it is open are gathered and shown as one box, their texts in order and
// separated by blank lines, when it closes: one failure, one box. A question or a dialog shows
// what was gathered first and is then asked at once. Collectors nest; an inner one hands its
// box to the outer one.
class MessageCollector final : public MessageSeam
{
public:
    MessageCollector();    // messageSeam() is this collector until it closes
    ~MessageCollector() override;   // shows what was gathered
    MessageCollector(const MessageCollector &) = delete;
    MessageCollector &operator=(const MessageCollector &) = delete;

    // Shows what was gathered so far as one box.
    void flush();

    MsgAnswer showMessage(MsgIcon icon, MsgButtons buttons, const QString &title,
                          const QString &text, MsgKind kind = MsgKind::Message,
                          MsgAnswer defaultAnswer = MsgAnswer::Ok) override;
    QString getOpenFileName(const QString &title, const QString &folder,
                            const QString &filter) override;
    QString getExistingDirectory(const QString &title, const QString &folder) override;
    QString getSaveFileName(const QString &title, const QString &path, const QString &filter) override;
    bool openUrl(const QUrl &url) override;

private:
    friend MessageSeam &messageSeam();
    struct Box
    {
        MsgIcon icon;
        QString title;
        QString text;
        MsgKind kind;
    };
    MessageSeam &below() const;

    QList<Box> m_boxes;
    MessageCollector *m_outer;
    MessageSeam *m_installedAtOpen;   // a seam installed later (an unattended run) is not gathered
};

// Shorthands for the common boxes.
void msgInformation(const QString &text, const QString &title = applicationTitle());
void msgError(const QString &text, const QString &title = applicationTitle());
void msgExclamation(const QString &text, const QString &title = applicationTitle());
void msgPlain(const QString &text, const QString &title = applicationTitle());
bool msgYesNo(const QString &text, MsgIcon icon = MsgIcon::Question,
              const QString &title = applicationTitle());
// A question whose Yes destroys data: Enter and Escape answer No.
bool msgYesNoDestructive(const QString &text, MsgIcon icon = MsgIcon::Question,
                         const QString &title = applicationTitle());

#pragma once

#include "data/MessageSeam.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QUrl>

#include <functional>

// Records every box and dialog, and answers them from a script (default: Ok / No / cancel).
class ScriptedMessageSeam final : public MessageSeam
{
public:
    struct Shown
    {
        MsgIcon icon;
        MsgButtons buttons;
        QString title;
        QString text;
        MsgKind kind;
        MsgAnswer defaultAnswer;   // what Enter would answer
    };

    ScriptedMessageSeam();   // installs itself
    ~ScriptedMessageSeam() override;   // uninstalls itself

    MsgAnswer showMessage(MsgIcon icon, MsgButtons buttons, const QString &title,
                          const QString &text, MsgKind kind, MsgAnswer defaultAnswer) override;
    QString getOpenFileName(const QString &title, const QString &folder,
                            const QString &filter) override;
    QString getExistingDirectory(const QString &title, const QString &folder) override;
    QString getSaveFileName(const QString &title, const QString &path, const QString &filter) override;
    // Records the address; `onOpenUrl` (when set) plays the browser.
    bool openUrl(const QUrl &url) override;

    // What each file and folder dialog was opened with.
    struct Dialog
    {
        QString title;
        QString folder;   // where it starts (the file offered, for a save dialog)
        QString filter;   // empty for a folder dialog
    };

    QQueue<MsgAnswer> answers;   // answers to questions, in order
    QQueue<QString> fileAnswers; // answers to file and folder dialogs
    QList<Shown> shown;
    QList<Dialog> dialogs;
    QList<QUrl> openedUrls;
    std::function<void(const QUrl &)> onOpenUrl;
    bool browserOpens = true;   // what openUrl answers

    QStringList texts() const;
    // What Enter would have answered to each question asked, in order.
    QList<MsgAnswer> questionDefaults() const;
    void clear()
    {
        shown.clear();
        dialogs.clear();
        openedUrls.clear();
    }
};

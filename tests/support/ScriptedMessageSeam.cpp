/*
 * Stands in for the program's message boxes and dialogs while it lives. Every call is appended to
 * `shown`, file and folder dialogs to `dialogs` as well, and answers come from the front of the
 * test's queues: `answers` only for boxes offering a choice, `fileAnswers` for all three kinds of
 * file and folder dialog in turn.
 */
#include "tests/support/ScriptedMessageSeam.h"

ScriptedMessageSeam::ScriptedMessageSeam()
{
    installMessageSeam(this);
}

ScriptedMessageSeam::~ScriptedMessageSeam()
{
    installMessageSeam(nullptr);
}

MsgAnswer ScriptedMessageSeam::showMessage(MsgIcon icon, MsgButtons buttons, const QString &title,
                                           const QString &text, MsgKind kind, MsgAnswer defaultAnswer)
{
    shown.append({icon, buttons, title, text, kind, defaultAnswer});
    // An Ok-only box never takes a scripted answer, so queued answers line up with real questions
    // only.
    if (buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    if (!answers.isEmpty())
        return answers.dequeue();
    // With the queue empty, a Yes/No box answers No and any other choice box Cancel, whatever
    // defaultAnswer says.
    return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Cancel;
}

QString ScriptedMessageSeam::getOpenFileName(const QString &title, const QString &folder, const QString &filter)
{
    dialogs.append({title, folder, filter});
    // The dialog also goes into `shown` under a placeholder text, so texts() lists it in order
    // among the boxes.
    shown.append({MsgIcon::None, MsgButtons::OkCancel, title, QStringLiteral("<open file>"), MsgKind::Message, MsgAnswer::Ok});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
}

QString ScriptedMessageSeam::getExistingDirectory(const QString &title, const QString &folder)
{
    dialogs.append({title, folder, QString()});
    shown.append({MsgIcon::None, MsgButtons::OkCancel, title, QStringLiteral("<choose folder>"), MsgKind::Message, MsgAnswer::Ok});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
}

QString ScriptedMessageSeam::getSaveFileName(const QString &title, const QString &path, const QString &filter)
{
    dialogs.append({title, path, filter});
    shown.append({MsgIcon::None, MsgButtons::OkCancel, title, QStringLiteral("<save file>"), MsgKind::Message, MsgAnswer::Ok});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
}

bool ScriptedMessageSeam::openUrl(const QUrl &url)
{
    openedUrls.append(url);
    if (onOpenUrl)
        onOpenUrl(url);
    return browserOpens;
}

QList<MsgAnswer> ScriptedMessageSeam::questionDefaults() const
{
    QList<MsgAnswer> result;
    for (const Shown &s : shown)
        if (s.buttons == MsgButtons::YesNo || s.buttons == MsgButtons::YesNoCancel)
            result << s.defaultAnswer;
    return result;
}

QStringList ScriptedMessageSeam::texts() const
{
    QStringList result;
    for (const Shown &s : shown)
        result << s.text;
    return result;
}

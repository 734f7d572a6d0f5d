#pragma once

#include <QString>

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

    virtual MsgAnswer showMessage(MsgIcon icon, MsgButtons buttons, const QString &title,
                                  const QString &text, MsgKind kind = MsgKind::Message) = 0;
    // Empty result means the user cancelled.
    virtual QString getOpenFileName(const QString &title, const QString &folder,
                                    const QString &filter) = 0;
    virtual QString getExistingDirectory(const QString &title, const QString &folder) = 0;
};

// The installed seam (the console seam when none is installed). The engine library loaded at
// run time reaches the program's seam through the readers it is handed (ProcessContext).
MessageSeam &messageSeam();
// Installs `seam` (not owned); nullptr returns to the console seam.
void installMessageSeam(MessageSeam *seam);

// The title plain boxes carry when the caller names none.
QString applicationTitle();

// Shorthands for the common boxes.
void msgInformation(const QString &text, const QString &title = applicationTitle());
void msgError(const QString &text, const QString &title = applicationTitle());
void msgExclamation(const QString &text, const QString &title = applicationTitle());
void msgPlain(const QString &text, const QString &title = applicationTitle());
bool msgYesNo(const QString &text, MsgIcon icon = MsgIcon::Question,
              const QString &title = applicationTitle());

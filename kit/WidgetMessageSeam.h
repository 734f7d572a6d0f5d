/*
 * Declares the widget-based MessageSeam, which shows messages and file dialogs with Qt widgets;
 * final, so its overrides end here.
 */
#pragma once

#include "data/MessageSeam.h"

// The desktop's message boxes and dialogs.
class WidgetMessageSeam final : public MessageSeam
{
public:
    MsgAnswer showMessage(MsgIcon icon, MsgButtons buttons, const QString &title,
                          const QString &text, MsgKind kind, MsgAnswer defaultAnswer) override;
    QString getOpenFileName(const QString &title, const QString &folder,
                            const QString &filter) override;
    QString getExistingDirectory(const QString &title, const QString &folder) override;
    QString getSaveFileName(const QString &title, const QString &path, const QString &filter) override;
    bool openUrl(const QUrl &url) override;
};

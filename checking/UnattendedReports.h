#pragma once

#include "data/MessageSeam.h"

#include <QStringList>

class CheckRunHost;

// While installed, a runtime-error report of a run nobody watches (an automatic check) does not
// stop the run with a modal box: it goes to the run's real-time display as one line, once for
// each kind of failure. Every other message and dialog goes to the seam it replaced.
class UnattendedReports final : public MessageSeam
{
public:
    explicit UnattendedReports(CheckRunHost &host);
    ~UnattendedReports() override;   // puts the replaced seam back
    UnattendedReports(const UnattendedReports &) = delete;
    UnattendedReports &operator=(const UnattendedReports &) = delete;

    MsgAnswer showMessage(MsgIcon icon, MsgButtons buttons, const QString &title, const QString &text,
                          MsgKind kind, MsgAnswer defaultAnswer) override;
    QString getOpenFileName(const QString &title, const QString &folder, const QString &filter) override;
    QString getSaveFileName(const QString &title, const QString &path, const QString &filter) override;
    QString getExistingDirectory(const QString &title, const QString &folder) override;
    bool openUrl(const QUrl &url) override;

private:
    CheckRunHost &m_host;
    MessageSeam &m_replaced;
    QStringList m_shownKinds;
};

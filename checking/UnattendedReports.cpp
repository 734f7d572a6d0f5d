/*
 * Stands in for the message seam while an unattended run goes on. The constructor keeps the seam
 * that was in place and installs itself, and the destructor installs the kept one again.
 * Runtime-error boxes become a red status line, shown once for each kind of failure. Every other
 * message, and every file or URL request, goes to the kept seam.
 */
#include "checking/UnattendedReports.h"

#include "checking/CheckRunHost.h"
#include "data/VandrelProcessInterface.h"

UnattendedReports::UnattendedReports(CheckRunHost &host) : m_host(host), m_replaced(shownMessageSeam())
{
    installMessageSeam(this);
}

UnattendedReports::~UnattendedReports()
{
    installMessageSeam(&m_replaced);
}

MsgAnswer UnattendedReports::showMessage(MsgIcon icon, MsgButtons buttons, const QString &title,
                                         const QString &text, MsgKind kind, MsgAnswer defaultAnswer)
{
    if (kind != MsgKind::RuntimeError)
        return m_replaced.showMessage(icon, buttons, title, text, kind, defaultAnswer);
    // "Runtime Error # n", the description, the source, where: the first two tell the kind.
    const QStringList parts = text.split(QLatin1Char('\r'));
    // The key is the first two parts split at '\r'. The same error number and description from
    // another source or place is shown only once.
    const QString kindOfFailure = parts.mid(0, 2).join(QLatin1Char('\r'));
    if (!m_shownKinds.contains(kindOfFailure)) {
        m_shownKinds << kindOfFailure;
        // The line carries no account.
        m_host.showStatusLine(parts.join(QStringLiteral(" - ")), StatusColour::Red, QString());
    }
    // Ok is returned without asking, whether the line was shown or suppressed, so the run never
    // waits on a person.
    return MsgAnswer::Ok;
}

QString UnattendedReports::getOpenFileName(const QString &title, const QString &folder, const QString &filter)
{
    // File and folder choices and URLs pass through unchanged.
    return m_replaced.getOpenFileName(title, folder, filter);
}

QString UnattendedReports::getSaveFileName(const QString &title, const QString &path, const QString &filter)
{
    return m_replaced.getSaveFileName(title, path, filter);
}

QString UnattendedReports::getExistingDirectory(const QString &title, const QString &folder)
{
    return m_replaced.getExistingDirectory(title, folder);
}

bool UnattendedReports::openUrl(const QUrl &url)
{
    return m_replaced.openUrl(url);
}

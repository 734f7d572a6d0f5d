/*
 * Shows or removes the tray icon as the start-up settings ask, and brings the window back when the
 * icon is clicked. It also turns the results of an unattended check run into one notification
 * sentence. checkEnded first tries the desktop notification service and falls back to the tray
 * icon's balloon only while an icon is shown. The notified signal tells which of the two paths was
 * taken.
 */
#include "shell/TrayPresence.h"

#include "checking/RunResults.h"
#include "kit/Icons.h"

#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>

TrayPresence::TrayPresence(QWidget &window, Availability available, QObject *parent)
    : QObject(parent), m_window(window), m_available(std::move(available))
{
}

TrayPresence::~TrayPresence() = default;

bool TrayPresence::trayAvailable() const
{
    // An availability function given at construction overrides the desktop's own answer, so tests
    // can pretend there is or is not a tray.
    return m_available ? m_available() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayPresence::update(bool startMinimised, bool autoCheck)
{
    if ((startMinimised || autoCheck) && trayAvailable()) {
        // The icon is made once and reused by later updates; its tooltip is the window title at
        // the moment it is made.
        if (!m_icon) {
            m_icon = new QSystemTrayIcon(Icons::program(), this);
            m_icon->setObjectName(QStringLiteral("trayIcon"));
            m_icon->setToolTip(m_window.windowTitle());
            connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    showWindow();
            });
            connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TrayPresence::showWindow);
        }
        m_icon->show();
    } else if (m_icon) {
        m_icon->hide();
        // Hidden at once and deleted once control is back in the event loop; clearing the pointer
        // lets a later update make a fresh icon.
        m_icon->deleteLater();
        m_icon = nullptr;
    }
}

bool TrayPresence::iconShown() const
{
    return m_icon && m_icon->isVisible();
}

void TrayPresence::showWindow()
{
    if (m_window.isMinimized())
        m_window.showNormal();
    else
        m_window.show();
    m_window.raise();
    m_window.activateWindow();
}

QString TrayPresence::notificationText(const RunResults &results)
{
    // Nobody watched the run: the accounts it could not fully check are named here too.
    QStringList unchecked;
    for (const RunResults::Shortfall &shortfall : results.shortfalls())
        unchecked << shortfall.account;
    // With shortfalls for accounts A and B the sentence gains " Not fully checked: A, B."; with
    // none it gains nothing.
    const QString notChecked = unchecked.isEmpty()
        ? QString()
        : QStringLiteral(" Not fully checked: ") + unchecked.join(QStringLiteral(", ")) + QLatin1Char('.');
    return storedText(results) + notChecked;
}

QString TrayPresence::storedText(const RunResults &results)
{
    const auto byAccount = results.storedByAccount();
    const int total = results.storedTotal();
    if (total == 0)
        return QStringLiteral("The automatic check stored no new bounced address.");
    const auto addresses = [](int count) {
        return QString::number(count)
            + (count == 1 ? QStringLiteral(" bounced address") : QStringLiteral(" bounced addresses"));
    };
    QString text = QStringLiteral("The automatic check stored ") + addresses(total);
    // One account gives "...stored 3 bounced addresses for Sales."; two give "...stored 5 bounced
    // addresses: 2 for A, 3 for B."
    if (byAccount.size() == 1)
        return text + QStringLiteral(" for ") + byAccount.first().first + QLatin1Char('.');
    QStringList parts;
    for (const auto &[account, count] : byAccount)
        parts << QString::number(count) + QStringLiteral(" for ") + account;
    return text + QStringLiteral(": ") + parts.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QString TrayPresence::checkEnded(const RunResults &results)
{
    // A check somebody started is watched.
    if (!results.unattended)
        return QString();
    const QString title = m_window.windowTitle();
    const QString text = notificationText(results);
    if (m_desktop.notify(title, title, text)) {
        emit notified(title, text, false);
        return text;
    }
    // Without the desktop's service, the tray's own balloon; without a tray, nowhere.
    if (!trayAvailable() || !iconShown())
        return QString();
    m_icon->showMessage(title, text, QSystemTrayIcon::Information);
    emit notified(title, text, true);
    return text;
}

#pragma once

#include "shell/DesktopNotifications.h"

#include <QObject>
#include <QString>
#include <functional>

class QSystemTrayIcon;
class QWidget;
class RunResults;

// The program's icon in the desktop's system tray, and its notifications. The icon stands there
// while the program starts minimised or checks automatically, when the window is likely out of
// sight; a click on it shows the window. A check nobody watched tells what it stored through
// the desktop's notification service, or in the tray where none runs. A desktop with neither
// gets no notification, and the window behaves as it does without them.
class TrayPresence : public QObject
{
    Q_OBJECT

public:
    // Whether the desktop has a tray; empty: ask the desktop.
    using Availability = std::function<bool()>;

    explicit TrayPresence(QWidget &window, Availability available = {}, QObject *parent = nullptr);
    ~TrayPresence() override;

    // Shows the icon when the settings want it and the desktop has a tray, else removes it.
    void update(bool startMinimised, bool autoCheck);
    bool iconShown() const;
    // The icon while there is one.
    QSystemTrayIcon *icon() const { return m_icon; }

    // A check has ended: an automatic one is told in a notification. Returns the
    // notification's text, or an empty text when there was none.
    QString checkEnded(const RunResults &results);
    // The sentence telling what a check stored, and which accounts it did not fully check.
    static QString notificationText(const RunResults &results);
    // The desktop's notification service; the session bus unless set.
    DesktopNotifications &desktopNotifications() { return m_desktop; }

signals:
    // A notification was sent to the desktop's service (`inTray` false) or shown in the tray.
    void notified(const QString &title, const QString &text, bool inTray);

private:
    static QString storedText(const RunResults &results);
    bool trayAvailable() const;
    void showWindow();

    QWidget &m_window;
    Availability m_available;
    QSystemTrayIcon *m_icon = nullptr;
    DesktopNotifications m_desktop;
};

#pragma once

#include <QDBusConnection>
#include <QString>

// The desktop's notification service (org.freedesktop.Notifications on the session bus), which
// shows notifications the way the desktop shows every other program's.
class DesktopNotifications
{
public:
    explicit DesktopNotifications(const QDBusConnection &bus = QDBusConnection::sessionBus());

    // Sends the notification; false when no notification service runs on the bus (or there is
    // no bus), so the caller can tell it another way.
    bool notify(const QString &appName, const QString &title, const QString &text) const;

    void setBus(const QDBusConnection &bus) { m_bus = bus; }

    static constexpr const char *kService = "org.freedesktop.Notifications";

private:
    QDBusConnection m_bus;
};

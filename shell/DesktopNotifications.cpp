#include "shell/DesktopNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

DesktopNotifications::DesktopNotifications(const QDBusConnection &bus) : m_bus(bus)
{
}

bool DesktopNotifications::notify(const QString &appName, const QString &title, const QString &text) const
{
    const QString service = QLatin1String(kService);
    if (!m_bus.isConnected() || !m_bus.interface() || !m_bus.interface()->isServiceRegistered(service))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                       service, QStringLiteral("Notify"));
    // app name, id to replace (none), icon, summary, body, actions, hints, time-out (the server's)
    call << appName << uint(0) << QStringLiteral("vandrel") << title << text << QStringList() << QVariantMap()
         << int(-1);
    // Not waited for: the notification needs no answer, and a slow server must not hold the window.
    return m_bus.send(call);
}

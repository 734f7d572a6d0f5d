#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A private D-Bus session bus on which the desktop keyring (gnome-keyring-daemon, Secret
// Service) is started on first use, with a fresh, unlocked login keyring in a folder of its
// own. The keyring daemon ends with the bus, which ends with this object.
class SessionKeyring
{
public:
    SessionKeyring();
    ~SessionKeyring();
    SessionKeyring(const SessionKeyring &) = delete;
    SessionKeyring &operator=(const SessionKeyring &) = delete;

    // Starts the bus. False, with the reason in `why`, when the programs are not installed or
    // the bus does not start.
    bool start(QString *why);

    // The environment of a process on this bus.
    QProcessEnvironment withBus() const;
    // The environment of a process without any session bus (a cron job, an ssh session).
    QProcessEnvironment withoutBus() const;

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
};

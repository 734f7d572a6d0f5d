/*
 * Runs a throwaway session bus from a temporary folder. start() writes a bus configuration and a
 * service file that launches the keyring on demand, starts dbus-daemon with its own XDG folders
 * and HOME, and keeps the address it prints. withBus() and withoutBus() then build child
 * environments, one pointing at that address and one with no reachable session bus. The destructor
 * stops the bus.
 */
#include "tests/support/SessionKeyring.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// True only when the whole text was written; an existing file is truncated first.
bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

SessionKeyring::SessionKeyring() = default;

SessionKeyring::~SessionKeyring()
{
    // Ask the bus to end, kill it only when it has not ended within ten seconds, then wait again
    // so it does not outlive the object.
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        if (!m_bus.waitForFinished(10000))
            m_bus.kill();
        m_bus.waitForFinished(10000);
    }
}

bool SessionKeyring::start(QString *why)
{
    const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (busDaemon.isEmpty() || keyringDaemon.isEmpty()) {
        *why = QStringLiteral("dbus-daemon and gnome-keyring-daemon are needed (Debian dbus-daemon, gnome-keyring)");
        return false;
    }
    const QString root = m_dir.path();
    // Folders for the bus socket, service files, keyring data, runtime and home, all inside the
    // temporary folder.
    for (const char *folder : {"bus", "services", "data", "runtime", "home"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    // Only the owner may use the runtime folder (mode 0700), as the XDG base directory
    // specification asks of XDG_RUNTIME_DIR.
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The bus starts the keyring when it is first asked for; its login keyring is made and
    // unlocked with the password read from standard input.
    const QByteArray service = "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sh -c \"printf vandrel | exec "
        + keyringDaemon.toUtf8() + " --foreground --unlock --components=secrets\"\n";
    const QByteArray config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type>\n"
        "<listen>unix:dir=" + root.toUtf8() + "/bus</listen>\n"
        "<auth>EXTERNAL</auth>\n"
        "<servicedir>" + root.toUtf8() + "/services</servicedir>\n"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
        "</busconfig>\n";
    if (!writeFile(root + QStringLiteral("/services/org.freedesktop.secrets.service"), service)
        || !writeFile(root + QStringLiteral("/bus.conf"), config)) {
        *why = QStringLiteral("the bus configuration cannot be written");
        return false;
    }

    // The bus and whatever it starts, the keyring included, see the temporary folders instead of
    // the user's own, and inherit no bus address.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_bus.setProcessEnvironment(environment);
    m_bus.setProgram(busDaemon);
    m_bus.setArguments({QStringLiteral("--config-file=") + root + QStringLiteral("/bus.conf"),
                        QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // Output and error stay apart, so the address is read from standard output alone and standard
    // error is left for the failure message.
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    m_bus.start();
    if (!m_bus.waitForStarted(30000)) {
        *why = QStringLiteral("dbus-daemon does not start: ") + m_bus.errorString();
        return false;
    }
    // The address is the bus's first line, printed once it listens.
    QByteArray printed;
    // Reads until a line ends or nothing arrives within 30 seconds; an early exit or silence
    // leaves the address empty and start() fails.
    while (!printed.contains('\n') && m_bus.waitForReadyRead(30000))
        printed += m_bus.readAllStandardOutput();
    m_address = QString::fromUtf8(printed).trimmed();
    if (m_address.isEmpty()) {
        *why = QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(m_bus.readAllStandardError());
        return false;
    }
    return true;
}

QProcessEnvironment SessionKeyring::withBus() const
{
    // Built on withoutBus(), so both share the private runtime folder and neither has DISPLAY.
    QProcessEnvironment environment = withoutBus();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return environment;
}

QProcessEnvironment SessionKeyring::withoutBus() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));   // no bus started for an X session either
    // Where a user's bus would listen: nothing listens in the folder of this object.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/runtime"));
    return environment;
}

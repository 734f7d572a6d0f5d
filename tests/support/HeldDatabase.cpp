/*
 * Runs the sqlite3 shell as a child process on the database file and opens a write transaction
 * through its standard input. It waits for a marker line to know the lock is held, and release()
 * rolls back and quits the shell. canWrite() runs a second shell that tries to begin and roll back
 * an immediate transaction.
 */
#include "tests/support/HeldDatabase.h"

namespace {

QString shell()
{
    return QStringLiteral("sqlite3");   // Debian package sqlite3
}

} // namespace

HeldDatabase::HeldDatabase(const QString &file) : m_file(file) {}

HeldDatabase::~HeldDatabase()
{
    release();
}

bool HeldDatabase::hold(Lock lock)
{
    m_shell.setProcessChannelMode(QProcess::MergedChannels);
    m_shell.start(shell(), {QStringLiteral("-batch"), m_file});
    if (!m_shell.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot run sqlite3: ") + m_shell.errorString();
        return false;
    }
    // The answer to the select comes only once the lock is taken.
    m_shell.write(lock == Lock::Exclusive ? ".timeout 5000\nBEGIN EXCLUSIVE;\nSELECT 'held';\n"
                                          : ".timeout 5000\nBEGIN IMMEDIATE;\nSELECT 'held';\n");
    QByteArray output;
    while (!output.contains("held")) {
        if (!m_shell.waitForReadyRead(10000)) {
            m_error = QStringLiteral("sqlite3 did not take the lock: ") + QString::fromLocal8Bit(output);
            return false;
        }
        output += m_shell.readAll();
        // Errors arrive on the merged channel, so any output containing "Error" ends the wait with
        // that output as the error string.
        if (output.contains("Error")) {
            m_error = QString::fromLocal8Bit(output);
            return false;
        }
    }
    return true;
}

void HeldDatabase::release()
{
    // Does nothing once the shell has ended or was never started, so release() followed by the
    // destructor sends nothing twice.
    if (m_shell.state() == QProcess::NotRunning)
        return;
    m_shell.write("ROLLBACK;\n.quit\n");
    m_shell.closeWriteChannel();
    if (!m_shell.waitForFinished(10000))
        m_shell.kill();
}

bool HeldDatabase::canWrite(const QString &file)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    // The statement is the last argument, so the shell exits after running it; a nonzero exit code
    // means BEGIN IMMEDIATE failed within the one-second timeout.
    probe.start(shell(), {QStringLiteral("-batch"), QStringLiteral("-cmd"), QStringLiteral(".timeout 1000"), file,
                          QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;")});
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

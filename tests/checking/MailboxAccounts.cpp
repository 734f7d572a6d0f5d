/*
 * Builds and inspects the test accounts of one program folder against a single Dovecot server.
 * Each add method but the closed-port one first registers a mailbox user on `server`, then adds
 * the account through addTestAccount; startServer then passes the server's port and a time-out to
 * setTestPop3Settings. deliverBounces puts qmail-style bounces in a mailbox and remembers, per
 * account name, the highest bounce index delivered. nothingLost later walks indexes 1 up to that
 * number and checks that each bounced address is either in the account's own address database or
 * still inside a message on the server.
 */
#include "tests/checking/MailboxAccounts.h"

#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/ProgramFolder.h"
#include "data/Query.h"
#include "tests/support/TestAccount.h"

#include <QTest>

namespace {

const QString kMailboxPassword = QStringLiteral("mailbox-pw");
const QString kOwnAddress = QStringLiteral("bounces@sender.example");

} // namespace

// The recipient goes on its own line between angle brackets; nothingLost searches the raw server
// messages for exactly that `<address>` form.
QByteArray bounceFor(const QString &recipient)
{
    return QStringLiteral("From: MAILER-DAEMON@mx.bounced.example\r\n"
                          "To: newsletter@sender.example\r\n"
                          "Subject: failure notice\r\n"
                          "Date: Wed, 9 Dec 2026 10:00:00 +0000\r\n"
                          "\r\n"
                          "Hi. This is the qmail-send program at mx.bounced.example.\r\n"
                          "I'm afraid I wasn't able to deliver your message to the following addresses.\r\n"
                          "This is a permanent error; I've given up. Sorry it didn't work out.\r\n"
                          "\r\n"
                          "<%1>:\r\n"
                          "Sorry, no mailbox here by that name. (#5.1.1)\r\n")
        .arg(recipient)
        .toUtf8();
}

void MailboxAccounts::addMailboxAccount(int seqNumber, const QString &name, int status, const QString &secure)
{
    // login(name) lower-cases the name, so two names that differ only in case get one mailbox
    // user.
    server.addUser(login(name), kMailboxPassword);
    addTestAccount({seqNumber, name, kOwnAddress, QStringLiteral("127.0.0.1"), login(name), kMailboxPassword,
                    secure, status});
}

void MailboxAccounts::addClosedPortAccount(int seqNumber, const QString &name)
{
    // The server listens on 127.0.0.1 only; the same port on 127.0.0.2 refuses at once.
    addTestAccount({seqNumber, name, kOwnAddress, QStringLiteral("127.0.0.2"), login(name), kMailboxPassword});
}

void MailboxAccounts::addWrongPasswordAccount(int seqNumber, const QString &name)
{
    server.addUser(login(name), kMailboxPassword);
    // The mailbox user is created with the shared password, but the account is given a different
    // one, so the connection succeeds and only the log-in is refused.
    addTestAccount({seqNumber, name, kOwnAddress, QStringLiteral("127.0.0.1"), login(name),
                    QStringLiteral("not-the-password")});
}

void MailboxAccounts::addDamagedPasswordAccount(int seqNumber, const QString &name)
{
    server.addUser(login(name), kMailboxPassword);
    addTestAccount({seqNumber, name, kOwnAddress, QStringLiteral("127.0.0.1"), login(name), kMailboxPassword});
    // The account is first added with the right password, then its Password column is overwritten
    // directly in the settings database reached through Settings.dsn.
    QSqlDatabase settings = openFileDataSource(fileDsnConnectionString(programPath(QStringLiteral("Settings.dsn"))),
                                               QStringLiteral("admin"), InstallSettings::databasePassword());
    // The SeqNumber is appended to the statement as text, while the new password value is bound as
    // the single parameter.
    executeStatement(settings, QStringLiteral("Update tblAccounts set Password = ? where SeqNumber = ")
                                   + QString::number(seqNumber),
                     {QStringLiteral("vdp1:bm90IGEgc2VhbGVkIHZhbHVl")});
    closeDatabase(settings);
}

bool MailboxAccounts::startServer(int timeoutSeconds)
{
    if (!server.start()) {
        qWarning("%s", qPrintable(server.errorString()));
        return false;
    }
    // Runs only after a successful start(), so the port passed is the one the server is listening
    // on.
    setTestPop3Settings(server.port(), timeoutSeconds);
    return true;
}

QString MailboxAccounts::bouncedAddress(const QString &name, int i) const
{
    return login(name) + QLatin1Char('-') + QString::number(i) + QStringLiteral("@bounced.example");
}

void MailboxAccounts::deliverBounces(const QString &name, int count, int first)
{
    QList<QByteArray> messages;
    for (int i = first; i < first + count; ++i)
        messages << bounceFor(bouncedAddress(name, i));
    QVERIFY(server.addMessages(messages, count, login(name)));
    // Keeps the highest index ever delivered, so a later, lower range cannot shrink it. For
    // example, 5 bounces from 1 give 5; 1 more from 3 gives max(5, 3) = 5.
    m_delivered[name] = qMax(m_delivered.value(name), first + count - 1);
}

int MailboxAccounts::messagesOnServer(const QString &name) const
{
    return server.messageCount(login(name));
}

QStringList MailboxAccounts::storedAddresses(int seqNumber) const
{
    return storedRows(seqNumber, QStringLiteral("Email"));
}

// Opens the account's own database through GetProcessDSNForAccount on every call and closes it
// before the rows are formatted. Each row's values are joined by single blanks, so columns "Email,
// BounceClass" give "<email> <class>" per line, ordered by Email.
QStringList MailboxAccounts::storedRows(int seqNumber, const QString &columns)
{
    QSqlDatabase db = openFileDataSource(
        fileDsnConnectionString(programPath(GetProcessDSNForAccount(QString::number(seqNumber)))),
        QStringLiteral("admin"), InstallSettings::databasePassword());
    const Snapshot rows = selectSnapshot(
        db, QStringLiteral("Select %1 from tblAddresses order by Email").arg(columns));
    closeDatabase(db);
    QStringList result;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList values;
        for (int c = 0; c < rows.columnCount(); ++c)
            values << rows.value(r, c).toString();
        result << values.join(QLatin1Char(' '));
    }
    return result;
}

bool MailboxAccounts::nothingLost(const QString &name, int seqNumber, QString *why) const
{
    const QStringList stored = storedAddresses(seqNumber);
    QByteArray onServer;
    // All messages of the mailbox are concatenated into one byte array, so each address needs only
    // one contains() search.
    for (const QByteArray &message : server.messages(login(name)))
        onServer += message;
    for (int i = 1; i <= m_delivered.value(name); ++i) {
        const QString address = bouncedAddress(name, i);
        // Stored addresses are compared case-insensitively; the on-server test looks for the
        // bracketed form bounceFor wrote. The first address found in neither place fills *why and
        // ends the scan, so `why` must be non-null whenever a bounce may be missing.
        if (!stored.contains(address, Qt::CaseInsensitive) && !onServer.contains(("<" + address + ">").toUtf8())) {
            *why = address + QStringLiteral(" is neither stored nor on the server");
            return false;
        }
    }
    return true;
}

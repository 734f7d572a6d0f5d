/*
 * Helpers for the engine tests: an account in a throw-away program folder, whose process database
 * is read back through one lazily opened connection; a driver that logs in, arms and ticks an
 * engine the way the check controller does; a local HTTP server that answers every request with an
 * empty 200; and canned CRLF mail texts. EngineAccount's readers (addresses, rates, log,
 * logMessages) all go through accountDb and share m_accountDb, which the destructor closes.
 * retrReply wraps any of the TestMail texts as a POP3 RETR answer.
 */
#include "tests/engine/EngineFixture.h"

#include "data/CDBConnection.h"
#include "tests/support/DovecotServer.h"
#include "data/InstallSettings.h"
#include "tests/support/TestAccount.h"

#include <QTcpSocket>
#include <QtTest>

EngineAccount::EngineAccount(const QString &host, quint16 port, const QString &login,
                             const QString &password)
{
    // name and ownAddress are members with default initialisers, so they already hold their values
    // when this body runs and can be passed here.
    const TestAccount account = createTestAccount(name, ownAddress, host, port, login, password, 5);
    // Both connection strings are kept so that run() and leaveNonBounces can hand them on after
    // the local TestAccount is gone.
    processDsn = account.processDsn;
    settingsDsn = account.settingsDsn;
    // The engine suites pin down the older rules' texts and choices; the suites of the precise
    // recognition switch it on for themselves.
    folder.setInstallSetting(QStringLiteral("Recognition/Mode"), QStringLiteral("rules"));
}

EngineAccount::~EngineAccount()
{
    // Closes the handle that accountDb fills on first use.
    closeDatabase(m_accountDb);
}

QSqlDatabase EngineAccount::accountDb()
{
    // Opens the process database only on the first call and returns the same handle afterwards, so
    // the readers below and the tests share one connection.
    if (!m_accountDb.isValid())
        m_accountDb = openFileDataSource(processDsn, QStringLiteral("admin"),
                                         InstallSettings::databasePassword());
    return m_accountDb;
}

Snapshot EngineAccount::addresses()
{
    // Ordered by Email so row positions are stable; column 0 is the address and column 1 its rate,
    // which rates() relies on.
    return selectSnapshot(accountDb(), QStringLiteral("Select Email, Rate, AccountName, Domain from tblAddresses order by Email"));
}

QMap<QString, int> EngineAccount::rates()
{
    QMap<QString, int> result;
    const Snapshot rows = addresses();
    // Maps column 0 (Email) to column 1 (Rate); an empty table gives an empty map.
    for (int r = 0; r < rows.rowCount(); ++r)
        result.insert(rows.value(r, 0).toString(), rows.value(r, 1).toInt());
    return result;
}

void EngineAccount::leaveNonBounces(bool leave)
{
    // Precise recognition is switched on first, since only that mode separates every outcome; the
    // reload makes the new mode take effect.
    folder.setInstallSetting(QStringLiteral("Recognition/Mode"), QStringLiteral("precise"));
    InstallSettings::reload();
    // A separate settings connection is opened and closed here, because accountDb covers only the
    // process database.
    QSqlDatabase settings = openFileDataSource(settingsDsn, QStringLiteral("admin"), InstallSettings::databasePassword());
    // Only the row of this account's seq changes; true is stored as 1 and false as 0.
    executeStatement(settings, QStringLiteral("Update tblAccounts Set LeaveNonBounces = ? where SeqNumber = ?"),
                     {leave ? 1 : 0, seq});
    closeDatabase(settings);
}

Snapshot EngineAccount::log()
{
    // Column 1 holds the text that logMessages strips of its stamp.
    return selectSnapshot(accountDb(), QStringLiteral("Select SeqNumber, LogLine, Colour from tblLogFile order by SeqNumber"));
}

QStringList EngineAccount::logMessages()
{
    // Lines start with the date and the time (which may end in AM or PM).
    static const QRegularExpression stamp(QStringLiteral("^.*?\\d{1,2}:\\d{2}:\\d{2}( ?[AaPp]\\.?[Mm]\\.?)? "));
    QStringList result;
    const Snapshot rows = log();
    for (int r = 0; r < rows.rowCount(); ++r)
        result << rows.value(r, 1).toString().remove(stamp);
    return result;
}

bool startWithReports(DovecotServer &server, const QStringList &recipients)
{
    // Returns false as soon as the server fails to start or refuses a message; messages added
    // before that stay.
    if (!server.start())
        return false;
    for (int i = 0; i < recipients.size(); ++i)
        if (!server.addMessage(TestMail::deliveryReport(recipients[i], i + 1)))
            return false;
    return true;
}

EngineOutcome runAccount(CInterface &engine, const EngineAccount &account)
{
    // Stays NotOk unless the listener reports a final outcome, for example when ConnectToPOP3
    // fails and nothing is armed.
    EngineOutcome result = EngineOutcome::NotOk;
    // The listener is installed before the log-in so that this run's final event is caught; the
    // lambda writes result by reference.
    EngineEvents final(engine);
    final.onFinal = [&](EngineOutcome r) { result = r; };
    if (engine.ConnectToPOP3(account.run())) {
        engine.ActivateChecking(account.run());
        // The tick is called directly, so the scan runs without waiting for the engine's own
        // timer.
        engine.tmrProcess_Timer();
    }
    return result;
}

HttpResponder::HttpResponder()
{
    // Each connection is served once: whatever request arrives is read and dropped, a fixed empty
    // 200 reply is written and the socket disconnects.
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            // The socket is the context object, so these handlers go away with it.
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
            });
            // Frees each socket once it is closed, whether by the peer or by disconnectFromHost.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // No port is given, so the system picks a free one on the loopback address; url() reads it
    // back.
    listen(QHostAddress::LocalHost);
}

QString HttpResponder::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort());
}

namespace TestMail {

QByteArray deliveryReport(const QString &failedRecipient, int serial)
{
    // Prefixes the address with the "rfc822; " type of a Final-Recipient field and uses the
    // standard delivery-status part type.
    return deliveryReportOfField(QStringLiteral("rfc822; ") + failedRecipient, serial,
                                 QStringLiteral("message/delivery-status"));
}

QByteArray deliveryReportOfField(const QString &recipientField, int serial, const QString &reportType)
{
    // %1 is the recipient field, %2 the serial in the Message-ID and %3 the type of the second
    // part; the result is UTF-8, so non-ASCII recipient fields keep their bytes, unlike the
    // Latin-1 builders below.
    return QStringLiteral(
               "From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\r\n"
               "To: bounces@example.com\r\n"
               "Subject: Undelivered Mail Returned to Sender\r\n"
               "Message-ID: <report-%2@mx.example.net>\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b1\"\r\n"
               "\r\n"
               "--b1\r\n"
               "Content-Type: text/plain\r\n"
               "\r\n"
               "Your message could not be delivered.\r\n"
               "--b1\r\n"
               "Content-Type: %3\r\n"
               "\r\n"
               "Reporting-MTA: dns; mx.example.net\r\n"
               "\r\n"
               "Final-Recipient: %1\r\n"
               "Action: failed\r\n"
               "Status: 5.1.1\r\n"
               "--b1--\r\n")
        .arg(recipientField)
        .arg(serial)
        .arg(reportType)
        .toUtf8();
}

QByteArray reply(int serial)
{
    // Has no report structure but names an address in its body; the archive tests expect it to be
    // archived as a reply.
    return QStringLiteral("From: Reader <reader@example.net>\r\n"
                          "To: bounces@example.com\r\n"
                          "Subject: Re: Spring newsletter %1\r\n"
                          "\r\n"
                          "Thanks, but please write to me at other@example.net.\r\n")
        .arg(serial)
        .toLatin1();
}

QByteArray withoutAddress(int serial)
{
    // Names no address beyond its headers; the archive tests expect it to be archived as
    // unrecognised.
    return QStringLiteral("From: Someone <someone@example.net>\r\n"
                          "To: bounces@example.com\r\n"
                          "Subject: Hello %1\r\n"
                          "\r\n"
                          "Nothing to see here.\r\n")
        .arg(serial)
        .toLatin1();
}

QByteArray reportWithAttachedMessage(const QString &statusFields, const QString &attachedTo)
{
    // %1 goes into the delivery-status part verbatim, so callers pass whole status lines; %2
    // becomes the To of the attached original message, and both are filled in one pass.
    return QStringLiteral(
               "From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\r\n"
               "To: bounces@example.com\r\n"
               "Subject: Undelivered Mail Returned to Sender\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b2\"\r\n"
               "\r\n"
               "--b2\r\n"
               "Content-Type: text/plain\r\n"
               "\r\n"
               "Your message could not be delivered.\r\n"
               "--b2\r\n"
               "Content-Type: message/delivery-status\r\n"
               "\r\n"
               "Reporting-MTA: dns; mx.example.net\r\n"
               "\r\n"
               "%1\r\n"
               "--b2\r\n"
               "Content-Type: message/rfc822\r\n"
               "\r\n"
               "From: News <news@lists.example.org>\r\n"
               "To: %2\r\n"
               "Subject: Spring newsletter\r\n"
               "\r\n"
               "Hello.\r\n"
               "--b2--\r\n")
        .arg(statusFields, attachedTo)
        .toLatin1();
}

QByteArray retrReply(const QByteArray &message)
{
    QByteArray stuffed;
    // Splits on LF only, so each line keeps its CR and the LF is added back, preserving CRLF
    // endings; the empty piece after the final LF is skipped.
    for (const QByteArray &line : message.split('\n')) {
        if (line.isEmpty())
            continue;
        // Dot-stuffing: a line starting with "." gets a second one, so ".x\r" goes out as "..x\r"
        // and cannot be taken for the terminator.
        stuffed += (line.startsWith('.') ? "." + line : line) + "\n";
    }
    // The status line goes first and a lone "." line ends the multi-line reply.
    return "+OK message follows\r\n" + stuffed + ".\r\n";
}

} // namespace TestMail

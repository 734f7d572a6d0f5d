#pragma once

#include "engine/CInterface.h"
#include "data/Query.h"
#include "tests/support/RecordingEngineEvents.h"
#include "tests/support/ScriptedMessageSeam.h"
#include "tests/support/TestProgramFolder.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QTcpServer>

// One account ("Acme", number 1) in a fresh program folder, pointed at a POP3 server, with the
// engine's connection strings and readers of the account's database. The folder's recognition
// mode is "rules".
class EngineAccount
{
public:
    EngineAccount(const QString &host, quint16 port, const QString &login, const QString &password);
    ~EngineAccount();

    TestProgramFolder folder;
    ScriptedMessageSeam seam;
    QString processDsn;
    QString settingsDsn;
    const qint16 seq = 1;
    const QString name = QStringLiteral("Acme");
    const QString ownAddress = QStringLiteral("bounces@example.com");
    // What the engine is handed for this account.
    AccountRun run() const { return {processDsn, settingsDsn, seq}; }

    Snapshot addresses();   // Email, Rate ordered by Email
    QMap<QString, int> rates();   // Rate by Email
    // Sets the account's switch "Leave messages that are no bounce"; the precise recognition
    // tells every outcome apart.
    void leaveNonBounces(bool leave);
    Snapshot log();         // SeqNumber, LogLine, Colour ordered by SeqNumber
    QStringList logMessages();   // log lines without their date and time
    QSqlDatabase accountDb();

private:
    QSqlDatabase m_accountDb;
};

// Every event of an engine object, in order, on top of the listeners it has already.
struct EngineEvents : RecordingEngineEvents
{
    explicit EngineEvents(CInterface &engine) : RecordingEngineEvents(engine, engine.eventSink()) {}
};

class DovecotServer;
// Starts `server` holding one delivery report for each recipient, in this order.
bool startWithReports(DovecotServer &server, const QStringList &recipients);

// Runs one account the way the check controller does and returns the final result.
EngineOutcome runAccount(CInterface &engine, const EngineAccount &account);

// A minimal HTTP server that answers every request with 200, standing in for the public web
// page of the reachability probe.
class HttpResponder : public QTcpServer
{
public:
    HttpResponder();
    QString url() const;
};

// Small bounce messages written for these tests.
namespace TestMail {
QByteArray deliveryReport(const QString &failedRecipient, int serial = 0);
// The same report with the recipient field as given ("utf-8; ...") in a part of `reportType`.
QByteArray deliveryReportOfField(const QString &recipientField, int serial, const QString &reportType);
QByteArray reply(int serial = 0);
QByteArray withoutAddress(int serial = 0);
// A report whose body names no address, with a delivery-status part holding `statusFields`
// and an attached original message addressed to `attachedTo`.
QByteArray reportWithAttachedMessage(const QString &statusFields, const QString &attachedTo);
// "+OK" reply of a RETR carrying `message`, dot-stuffed and terminated.
QByteArray retrReply(const QByteArray &message);
}

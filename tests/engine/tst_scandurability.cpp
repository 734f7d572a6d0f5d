// What a scan stores must be on disk before its log-out deletes the messages on the server.
#include "data/ArchiveStore.h"
#include "tests/support/DovecotServer.h"
#include "tests/engine/EngineFixture.h"
#include "engine/EngineLog.h"
#include "data/InstallSettings.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HeldDatabase.h"
#include "engine/MailboxScan.h"
#include "engine/pop3/Pop3Component.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>
#include <mutex>
#include <signal.h>
#include <unistd.h>

using TestMail::deliveryReport;
using TestMail::reply;
using TestMail::withoutAddress;

namespace {

// Files synced by SQLite (it syncs with fdatasync), in order, while recording.
std::mutex syncMutex;
QStringList syncedFiles;

} // namespace

// Every fdatasync of the process passes through here first (the suite exports its symbols).
extern "C" int fdatasync(int fd)
{
    using Sync = int (*)(int);
    static const Sync realSync = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    char target[4096];
    const ssize_t length = readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(),
                                    target, sizeof target - 1);
    if (length > 0) {
        const std::lock_guard<std::mutex> lock(syncMutex);
        syncedFiles << QString::fromLocal8Bit(target, int(length));
    }
    return realSync(fd);
}

namespace {

QStringList syncsSince(int position)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    return syncedFiles.mid(position);
}

int syncCount()
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    return int(syncedFiles.size());
}

QString writeAheadLog(const EngineAccount &account)
{
    return account.folder.file(QStringLiteral("Account1.mdb-wal"));
}

QStringList contexts(const ScriptedMessageSeam &seam)
{
    QStringList result;
    for (const ScriptedMessageSeam::Shown &box : seam.shown)
        result << box.text.section(QLatin1Char('\r'), -1);
    return result;
}

QStringList storedAddresses(EngineAccount &account)
{
    QStringList result;
    const Snapshot rows = account.addresses();
    for (int r = 0; r < rows.rowCount(); ++r)
        result << rows.value(r, 0).toString();
    return result;
}

} // namespace

class TestScanDurability : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A write past the file-size limit fails with EFBIG instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
    }

    // The database cannot grow from a given moment on: the commit that follows fails. No log-out
    // may follow, so the server keeps every message, and the account's connection works again.
    void failedCommitKeepsEveryMessage_data()
    {
        QTest::addColumn<QString>("failFrom");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("storedAfterFailure");
        QTest::addColumn<QStringList>("lastLines");
        QTest::addColumn<QStringList>("reports");
        QTest::newRow("commit of a cancel")
            << "Checking message 3 of 5, attempt 1" << true << QStringList{QStringLiteral("user3@example.org")}
            << QStringList{QStringLiteral("Cancelled Checking  : Acme")}
            << QStringList{QStringLiteral("Error in CancelProcess"), QStringLiteral("Error in  GetVandrels")};
        QTest::newRow("commit at the end of the scan")
            << "Finished Checking Account Acme" << false << QStringList()
            << QStringList{QStringLiteral("Connected to Account Acme")}
            << QStringList{QStringLiteral("Error in  GetVandrels")};
    }
    void failedCommitKeepsEveryMessage()
    {
        QFETCH(QString, failFrom);
        QFETCH(bool, cancel);
        QFETCH(QStringList, storedAfterFailure);
        QFETCH(QStringList, lastLines);
        QFETCH(QStringList, reports);
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("user1@example.org"), QStringLiteral("user2@example.org"),
                                           QStringLiteral("user3@example.org"), QStringLiteral("user4@example.org"),
                                           QStringLiteral("user5@example.org")}),
                 qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        std::unique_ptr<FileSizeLimit> limit;
        RequestResult cancelResult;
        EngineEvents listener(engine);
        listener.onStatus = [&](const QString &m) {
            if (m != failFrom || limit)
                return;
            limit = std::make_unique<FileSizeLimit>(writeAheadLog(account));
            if (cancel) {
                cancelResult = engine.CancelProcess();
                limit->lift();
            }
        };

        QCOMPARE(runAccount(engine, account), EngineOutcome::NotOk);
        QVERIFY(limit);
        QCOMPARE(limit->isActive(), !cancel);   // a disk that stays full to the end of the run
        limit->lift();
        QCOMPARE(server.messageCount(), 5);
        QCOMPARE(contexts(account.seam), reports);
        if (cancel) {
            QCOMPARE(cancelResult.outcome, EngineOutcome::NotOk);
            QVERIFY(!cancelResult.errorDescription.isEmpty());
            QCOMPARE(cancelResult.errorDescription, account.seam.shown[0].text.section(QLatin1Char('\r'), 1, 1));
        }
        QCOMPARE(storedAddresses(account), storedAfterFailure);
        // Every message is on the server, or archived with the addresses it produced.
        QCOMPARE(ArchiveStore::totals(account.accountDb()).messages, int(storedAfterFailure.size()));
        for (const QString &address : storedAfterFailure)
            QCOMPARE(ArchiveStore::bouncesOf(account.accountDb(), address).size(), 1);
        const QStringList log = account.logMessages();
        QCOMPARE(log.mid(log.size() - lastLines.size()), lastLines);
        QVERIFY(!engine.isConnected());
        // Nothing of the failed transaction holds the database.
        QVERIFY(HeldDatabase::canWrite(account.folder.file(QStringLiteral("Account1.mdb"))));

        // Nothing was lost: the next run finds every message again.
        account.seam.clear();
        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(server.messageCount(), 0);
        QCOMPARE(storedAddresses(account).size(), 5);
        QCOMPARE(ArchiveStore::totals(account.accountDb()).messages, 5);
        for (const QString &address : storedAddresses(account))
            QCOMPARE(ArchiveStore::bouncesOf(account.accountDb(), address).size(), 1);
        QVERIFY(account.seam.shown.isEmpty());
    }

    // A log line written on its own (at log-in, before the scan) whose commit fails: the line is
    // lost and reported, and nothing of its transaction stays open to hold the database for the
    // scan, a later run or another program.
    void failedCommitOfALogLineLeavesNothingOpen()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("user1@example.org"), QStringLiteral("user2@example.org")}),
                 qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        std::unique_ptr<FileSizeLimit> limit;
        EngineEvents listener(engine);
        listener.onStatus = [&](const QString &m) {
            if (m == QStringLiteral("Connected to Account Acme") && !limit)
                limit = std::make_unique<FileSizeLimit>(writeAheadLog(account));
        };

        QVERIFY(engine.ConnectToPOP3(account.run()));
        QVERIFY(limit);
        limit->lift();
        engine.ActivateChecking(account.run());
        engine.tmrProcess_Timer();
        QCOMPARE(listener.finals(), QList<EngineOutcome>{EngineOutcome::Ok});
        QCOMPARE(contexts(account.seam), QStringList{QStringLiteral("Error in  StoreInLogFile")});
        QVERIFY(!account.logMessages().contains(QStringLiteral("Connected to Account Acme")));
        QCOMPARE(storedAddresses(account).size(), 2);
        QCOMPARE(server.messageCount(), 0);
        QVERIFY(HeldDatabase::canWrite(account.folder.file(QStringLiteral("Account1.mdb"))));

        // The same engine runs again, and another program after it.
        QVERIFY(server.addMessage(deliveryReport(QStringLiteral("user3@example.org"), 3)));
        account.seam.clear();
        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(storedAddresses(account).size(), 3);
        QVERIFY(account.seam.shown.isEmpty());
        QVERIFY(HeldDatabase::canWrite(account.folder.file(QStringLiteral("Account1.mdb"))));
    }

    // The same on one connection: the line whose commit failed is gone, the connection is out
    // of its transaction, and the next line and another program both write.
    void failedCommitOfALogLineLeavesTheConnectionUsable()
    {
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        QSqlDatabase db = account.accountDb();
        QVERIFY(StoreInLogFile(db, QStringLiteral("before"), QStringLiteral("red")));
        {
            FileSizeLimit limit(writeAheadLog(account));
            QVERIFY(limit.isActive());
            QVERIFY(!StoreInLogFile(db, QString(8000, QLatin1Char('x')), QStringLiteral("red")));
        }
        QCOMPARE(transactionDepth(db), 0);
        QVERIFY(StoreInLogFile(db, QStringLiteral("after"), QStringLiteral("red")));
        QCOMPARE(account.logMessages(), (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
        QVERIFY(HeldDatabase::canWrite(account.folder.file(QStringLiteral("Account1.mdb"))));
        QCOMPARE(contexts(account.seam), QStringList{QStringLiteral("Error in  StoreInLogFile")});
    }

    // A message is deleted only once what the scan records about it is stored: a reply or a
    // message without an address whose log line is refused stays for the next run. The
    // refusal, the same at every line, is reported once by the log-in and once by the scan.
    void messageWhoseLogLineIsRefusedStays()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        for (const QByteArray &message : {deliveryReport(QStringLiteral("ann@example.org"), 1), withoutAddress(2),
                                          reply(3), deliveryReport(QStringLiteral("bob@example.org"), 4)})
            QVERIFY(server.addMessage(message));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        // The log is full to the last number a line can have: every further line overflows.
        insertRow(account.accountDb(), QStringLiteral("tblLogFile"),
                  {{QStringLiteral("SeqNumber"), 32767}, {QStringLiteral("LogLine"), QStringLiteral("last")},
                   {QStringLiteral("Colour"), QStringLiteral("red")}});
        CInterface engine;

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(storedAddresses(account), (QStringList{QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org")}));
        QCOMPARE(server.messageCount(), 2);
        const QList<QByteArray> left = server.messages();
        QVERIFY(left[0].contains("Subject: Hello 2"));
        QVERIFY(left[1].contains("Subject: Re: Spring newsletter 3"));
        QCOMPARE(contexts(account.seam), (QStringList{QStringLiteral("Error in  StoreInLogFile"),
                                                      QStringLiteral("Error in  StoreInLogFile")}));
        QVERIFY(account.seam.shown[1].text.contains(QStringLiteral("\rOverflow\r")));
    }

    // Another program writes to the account's database the whole time: the scan waits once, up
    // to the installation's limit, reads nothing and leaves every message on the server; a stop
    // ends the wait at once.
    void databaseHeldByAnotherProgram_data()
    {
        QTest::addColumn<int>("waitSeconds");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<EngineOutcome>("result");
        QTest::newRow("held past the wait") << 1 << false << EngineOutcome::Failed;
        QTest::newRow("stopped while waiting") << 60 << true << EngineOutcome::Cancel;
    }
    void databaseHeldByAnotherProgram()
    {
        QFETCH(int, waitSeconds);
        QFETCH(bool, stop);
        QFETCH(EngineOutcome, result);
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("jane@example.org"), QStringLiteral("john@example.org")}),
                 qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        account.folder.setInstallSetting(QStringLiteral("Database/BusyWaitSeconds"), QString::number(waitSeconds));
        InstallSettings::reload();
        const QString file = account.folder.file(QStringLiteral("Account1.mdb"));
        HeldDatabase holder(file);
        QVERIFY2(holder.hold(), qPrintable(holder.errorString()));
        CInterface engine;
        EngineEvents events(engine);
        if (stop) {
            events.onStatus = [&](const QString &m) {
                if (m.startsWith(QStringLiteral("Connected to Account")))
                    QTimer::singleShot(1500, &engine, [&] { engine.CancelProcess(); });
            };
        }
        QElapsedTimer clock;
        clock.start();

        QCOMPARE(runAccount(engine, account), result);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(server.messageCount(), 2);
        if (!stop) {
            const QString line = QStringLiteral("The database of Acme (") + QFileInfo(file).canonicalFilePath()
                + QStringLiteral(") is in use by another program; its messages stay on the server");
            QVERIFY2(events.messages().contains(line), qPrintable(events.messages().join(QLatin1Char('\n'))));
        }
        // The log-in's own lines could not wait either: one report for all of them.
        QVERIFY(account.seam.shown.size() <= 1);
        holder.release();
        InstallSettings::reload();

        account.seam.clear();
        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(storedAddresses(account).size(), 2);
        QCOMPARE(server.messageCount(), 0);
    }

    // A backup or a database browser holds a read snapshot while the scan ends: the scan's
    // last commit still reaches the disk before the log-out, without waiting for the reader.
    void readerHoldingASnapshotDoesNotDelayTheSync()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("jane@example.org"), QStringLiteral("john@example.org")}), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        // The reader's snapshot predates everything the run writes, so no checkpoint can sync
        // any of it without waiting for the reader.
        QSqlDatabase reader = account.accountDb();
        beginTransaction(reader);
        QCOMPARE(selectSnapshot(reader, QStringLiteral("Select Count(*) from tblAddresses")).value(0, 0).toInt(), 0);
        CInterface engine;
        int finishedAt = -1, finalAt = -1;
        EngineEvents listener(engine);
        listener.onStatus = [&](const QString &m) {
            if (m == QStringLiteral("Finished Checking Account Acme"))
                finishedAt = syncCount();
        };
        listener.onFinal = [&](EngineOutcome) { finalAt = syncCount(); };

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QVERIFY(finishedAt >= 0 && finalAt >= finishedAt);
        const QString wal = QFileInfo(writeAheadLog(account)).absoluteFilePath();
        QVERIFY2(syncsSince(finishedAt).mid(0, finalAt - finishedAt).contains(wal),
                 qPrintable(syncsSince(finishedAt).join(QLatin1Char(' '))));
        QCOMPARE(server.messageCount(), 0);
        // The reader still sees its snapshot; after it, the addresses.
        QCOMPARE(selectSnapshot(reader, QStringLiteral("Select Count(*) from tblAddresses")).value(0, 0).toInt(), 0);
        commitTransaction(reader);
        QCOMPARE(storedAddresses(account), (QStringList{QStringLiteral("jane@example.org"), QStringLiteral("john@example.org")}));
        QVERIFY(account.seam.shown.isEmpty());
    }

    // Work left inside an open statement group when the scan ends is not committed, so the
    // scan refuses to log out.
    void logOutIsRefusedWhileWorkIsUncommitted()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("jane@example.org")}), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CPop3Component pop3;
        pop3.MailServer = server.host();
        pop3.MailPort = qint16(server.port());
        pop3.Account = server.user();
        pop3.Password = server.password();
        QCOMPARE(pop3.Connect(), qint16(Pop3Ok));
        QSqlDatabase db = account.accountDb();
        bool cancelFlag = false, released = false;
        const auto status = [&](const QString &m, const QString &, qint32) {
            if (m == QStringLiteral("Finished Checking Account Acme"))
                beginTransaction(db);
        };
        MailboxScan scan({&pop3, db, &cancelFlag, status, [&] { released = true; }, 5});

        QCOMPARE(scan.GetVandrels(account.name, account.ownAddress, server.host()), EngineOutcome::NotOk);
        QVERIFY(released);
        QCOMPARE(contexts(account.seam), QStringList{QStringLiteral("Error in  GetVandrels")});
        QCOMPARE(server.messageCount(), 1);
        rollbackTransaction(db);
        rollbackTransaction(db);
        QVERIFY(storedAddresses(account).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestScanDurability)
#include "tst_scandurability.moc"

// A message is known by what it is, not by its number alone: servers that make the UIDL of the
// message number or of its size, or give none, hand a new bounce the id of an earlier one. Every
// bounce counts once, and the records of counted messages never outgrow the mailbox.

#include "data/AccountDatabaseAccess.h"
#include "data/ArchiveStore.h"
#include "data/CDBConnection.h"
#include "data/CountedMessageStore.h"
#include "data/InstallSettings.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/TestAccount.h"

#include <QtTest>

using TestMail::deliveryReport;
using UniqueIds = FakePop3Server::UniqueIds;

Q_DECLARE_METATYPE(FakePop3Server::UniqueIds)

namespace {

// How a session with the fake server ends.
enum class LogOut {
    Confirmed,
    AnswerLostAfterDeleting,   // QUIT took effect; its answer never came
    AnswerLostBeforeDeleting,  // the connection went before QUIT was read
};

struct Session
{
    QList<QByteArray> mailbox;
    LogOut logOut = LogOut::Confirmed;
};

// One session of the account against a fake server holding `session.mailbox`; the messages
// the server still holds afterwards.
QList<QByteArray> runSession(CInterface &engine, EngineAccount &account, UniqueIds ids, const Session &session,
                             QStringList *statuses = nullptr)
{
    FakePop3Server server;
    server.setUniqueIds(ids);
    server.serveMailbox(session.mailbox);
    if (session.logOut == LogOut::AnswerLostAfterDeleting)
        server.loseAnswerTo("QUIT");
    else if (session.logOut == LogOut::AnswerLostBeforeDeleting)
        server.on("QUIT", QByteArray(), FakePop3Server::After::Close);
    server.start();
    setTestPop3Settings(server.port(), 5);
    EngineEvents events(engine);
    runAccount(engine, account);
    if (statuses)
        *statuses = events.messages();
    QList<QByteArray> kept;
    const QList<int> expunged = server.expunged();
    for (int n = 1; n <= session.mailbox.size(); ++n)
        if (!expunged.contains(n))
            kept << session.mailbox[n - 1];
    return kept;
}

void setArchive(EngineAccount &account, bool on)
{
    account.folder.setInstallSetting(QStringLiteral("Archive/Enabled"), on ? QStringLiteral("true") : QStringLiteral("false"));
    InstallSettings::reload();
}

const QString kReusedLine = QStringLiteral("the server gave Mail No:1 the id of an earlier message; read as a new one");

// Reports of the same size: under UIDL = size they all share one id.
QByteArray report(const char *recipient, int serial)
{
    return deliveryReport(QString::fromLatin1(recipient), serial);
}

} // namespace

class TestMessageIdentity : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { InstallSettings::reload(); }

    // Three sessions; new bounces arrive at the ids of earlier ones, and the answer to the
    // log-out is lost twice, once after the server deleted, once before.
    void everyBounceCountsOnceWhateverItsId_data()
    {
        QTest::addColumn<UniqueIds>("ids");
        QTest::addColumn<bool>("archive");
        QTest::addColumn<bool>("reusedIds");
        QTest::newRow("UIDL = number, archive") << UniqueIds::ByNumber << true << true;
        QTest::newRow("UIDL = number, no archive") << UniqueIds::ByNumber << false << true;
        QTest::newRow("UIDL = size, archive") << UniqueIds::BySize << true << true;
        QTest::newRow("UIDL = size, no archive") << UniqueIds::BySize << false << true;
        QTest::newRow("no UIDL, archive") << UniqueIds::None << true << false;
        QTest::newRow("no UIDL, no archive") << UniqueIds::None << false << false;
        QTest::newRow("UIDL by content, archive") << UniqueIds::ByContent << true << false;
    }
    void everyBounceCountsOnceWhateverItsId()
    {
        QFETCH(UniqueIds, ids);
        QFETCH(bool, archive);
        QFETCH(bool, reusedIds);
        FakePop3Server unused;
        EngineAccount account(unused.host(), unused.port(), QStringLiteral("u"), QStringLiteral("p"));
        setArchive(account, archive);
        CInterface engine;
        const QByteArray a = report("ann@example.org", 1), b = report("bob@example.org", 2);
        const QByteArray c = report("cat@example.org", 3), d = report("ann@example.org", 4);
        const QByteArray e = report("bob@example.org", 5);
        QCOMPARE(a.size(), e.size());

        QCOMPARE(runSession(engine, account, ids, {{a, b}, LogOut::AnswerLostAfterDeleting}), QList<QByteArray>());
        QCOMPARE(CountedMessageStore::count(account.accountDb()), 2);

        QStringList statuses;
        const QList<QByteArray> kept = runSession(engine, account, ids, {{c, d}, LogOut::AnswerLostBeforeDeleting}, &statuses);
        QCOMPARE(kept, (QList<QByteArray>{c, d}));
        QCOMPARE(statuses.contains(kReusedLine), reusedIds);
        QCOMPARE(account.logMessages().contains(kReusedLine), reusedIds);
        // Every message of the server was read: the records of the first session's messages,
        // which the server no longer holds, are gone; the second session's stay.
        QCOMPARE(CountedMessageStore::count(account.accountDb()), 2);

        QCOMPARE(runSession(engine, account, ids, {{c, d, e}, LogOut::Confirmed}, &statuses), QList<QByteArray>());
        QCOMPARE(statuses.filter(QStringLiteral("Counted in an earlier run")).size(), 2);
        const QMap<QString, int> expected{{QStringLiteral("ann@example.org"), 2},
                                          {QStringLiteral("bob@example.org"), 2},
                                          {QStringLiteral("cat@example.org"), 1}};
        QCOMPARE(account.rates(), expected);
        QCOMPARE(CountedMessageStore::count(account.accountDb()), 0);
        QVERIFY(account.seam.shown.isEmpty());
    }

    // A session that cannot read every message still drops the records of messages the server
    // no longer lists; those it lists stay.
    void recordsOfUnlistedMessagesGo_data()
    {
        QTest::addColumn<UniqueIds>("ids");
        QTest::newRow("UIDL by content") << UniqueIds::ByContent;
        QTest::newRow("UIDL = number") << UniqueIds::ByNumber;
        QTest::newRow("no UIDL: by size") << UniqueIds::None;
    }
    void recordsOfUnlistedMessagesGo()
    {
        QFETCH(UniqueIds, ids);
        FakePop3Server unused;
        EngineAccount account(unused.host(), unused.port(), QStringLiteral("u"), QStringLiteral("p"));
        account.folder.setInstallSetting(QStringLiteral("Pop3/MessageSizeLimit"), QStringLiteral("10000"));
        InstallSettings::reload();
        CInterface engine;
        const QByteArray a = report("ann@example.org", 1), b = report("bob@example.org", 22);
        QCOMPARE(runSession(engine, account, ids, {{a, b}, LogOut::AnswerLostBeforeDeleting}).size(), 2);
        QCOMPARE(CountedMessageStore::count(account.accountDb()), 2);

        // b stays where it was; a is gone, and a message too large to read stands before b.
        const QByteArray large = report("cat@example.org", 3) + QByteArray(20000, 'x') + "\r\n";
        QCOMPARE(runSession(engine, account, ids, {{large, b}, LogOut::Confirmed}), QList<QByteArray>{large});
        QCOMPARE(CountedMessageStore::count(account.accountDb()), 0);
        QCOMPARE(account.rates().value(QStringLiteral("bob@example.org")), 1);
    }

    // Two copies of one message, byte for byte, on a server without UIDL: each is a bounce of
    // its own, in one session as across sessions.
    void copiesCountEachOnce()
    {
        FakePop3Server unused;
        EngineAccount account(unused.host(), unused.port(), QStringLiteral("u"), QStringLiteral("p"));
        CInterface engine;
        const QByteArray a = report("ann@example.org", 1);

        QCOMPARE(runSession(engine, account, UniqueIds::None, {{a, a}, LogOut::AnswerLostBeforeDeleting}).size(), 2);
        QCOMPARE(account.rates().value(QStringLiteral("ann@example.org")), 2);
        // The same two found again, and a third copy.
        QCOMPARE(runSession(engine, account, UniqueIds::None, {{a, a, a}, LogOut::Confirmed}), QList<QByteArray>());
        QCOMPARE(account.rates().value(QStringLiteral("ann@example.org")), 3);
        QCOMPARE(CountedMessageStore::count(account.accountDb()), 0);
    }

    // A message left on the server as no bounce is not read again while its id and listed size
    // stay; a new message at its id, or the same message changed, is read.
    void leftMessagesAreKnownByIdAndSize_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<int>("annRate");
        QTest::addColumn<QString>("line");
        const QByteArray left = TestMail::reply(1);
        const QByteArray bounce = report("ann@example.org", 2);
        QTest::newRow("the same message") << true << left << false << false << 0 << QString();
        QTest::newRow("a bounce at its id") << true << bounce << true << true << 1 << kReusedLine;
        QTest::newRow("changed by the server") << true << TestMail::reply(12345) << true << false << 0 << kReusedLine;
        QTest::newRow("switched off: the same message") << false << left << true << true << 0
                                                        << "Archived in an earlier run: Mail No:1";
        QTest::newRow("switched off: a bounce at its id") << false << bounce << true << true << 1 << kReusedLine;
    }
    void leftMessagesAreKnownByIdAndSize()
    {
        QFETCH(bool, leave);
        QFETCH(QByteArray, second);
        QFETCH(bool, read);
        QFETCH(bool, deleted);
        QFETCH(int, annRate);
        QFETCH(QString, line);
        FakePop3Server unused;
        EngineAccount account(unused.host(), unused.port(), QStringLiteral("u"), QStringLiteral("p"));
        account.leaveNonBounces(true);
        CInterface engine;
        QCOMPARE(runSession(engine, account, UniqueIds::ByNumber, {{TestMail::reply(1)}, LogOut::Confirmed}).size(), 1);

        account.leaveNonBounces(leave);
        QStringList statuses;
        const QList<QByteArray> kept =
            runSession(engine, account, UniqueIds::ByNumber, {{second}, LogOut::Confirmed}, &statuses);
        QCOMPARE(statuses.contains(QStringLiteral("Checking message 1 of 1, attempt 1")), read);
        QCOMPARE(kept.isEmpty(), deleted);
        QCOMPARE(account.rates().value(QStringLiteral("ann@example.org")), annRate);
        if (!line.isEmpty())
            QVERIFY2(statuses.contains(line), qPrintable(statuses.join(QLatin1Char('\n'))));
        else
            QVERIFY(!statuses.contains(kReusedLine));
        QVERIFY(account.seam.shown.isEmpty());
    }

    // A server that confirms the log-out but keeps the bounce: the next session, leaving no
    // bounces on the server, finds it in the archive and does not count it again.
    void bounceKeptDespiteTheLogOutCountsOnce()
    {
        FakePop3Server unused;
        EngineAccount account(unused.host(), unused.port(), QStringLiteral("u"), QStringLiteral("p"));
        account.leaveNonBounces(true);
        CInterface engine;
        const QByteArray bounce = report("ann@example.org", 1);
        {
            FakePop3Server server;
            server.setUniqueIds(UniqueIds::ByNumber);
            server.serveMailbox({bounce});
            server.on("QUIT", "+OK but nothing removed\r\n", FakePop3Server::After::Close);
            server.start();
            setTestPop3Settings(server.port(), 5);
            runAccount(engine, account);
        }
        QCOMPARE(CountedMessageStore::count(account.accountDb()), 0);
        QStringList statuses;
        QCOMPARE(runSession(engine, account, UniqueIds::ByNumber, {{bounce}, LogOut::Confirmed}, &statuses),
                 QList<QByteArray>());
        QVERIFY2(statuses.contains(QStringLiteral("Archived in an earlier run: Mail No:1")),
                 qPrintable(statuses.join(QLatin1Char('\n'))));
        QCOMPARE(account.rates().value(QStringLiteral("ann@example.org")), 1);
    }

    // A database of an earlier version: its records by id alone, its archive without sizes and
    // digests. The records of the server's ids stay and still find their messages.
    void olderRecordsAreCarriedOver()
    {
        FakePop3Server unused;
        EngineAccount account(unused.host(), unused.port(), QStringLiteral("u"), QStringLiteral("p"));
        QSqlDatabase db = account.accountDb();
        executeStatement(db, QStringLiteral("Drop Table tblCountedMessages"));
        executeStatement(db, QStringLiteral("Create Table tblCountedMessages (MessageId VARCHAR(100) PRIMARY KEY, "
                                            "Session INTEGER NOT NULL DEFAULT 0)"));
        executeStatement(db, QStringLiteral("Insert into tblCountedMessages Values ('uidl:0000000000000001', 7), "
                                            "('sha256:00ff', 7)"));
        executeStatement(db, QStringLiteral("Drop Table tblArchive"));
        executeStatement(db, QStringLiteral("Create Table tblArchive (Id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                            "Received VARCHAR(19) NOT NULL, ServerId VARCHAR(100), Size INTEGER NOT "
                                            "NULL DEFAULT 0, Outcome VARCHAR(12) NOT NULL, BounceClass VARCHAR(10), "
                                            "Status VARCHAR(10), Diagnostic VARCHAR(200), Truncated SMALLINT NOT NULL "
                                            "DEFAULT 0, StoredBytes INTEGER NOT NULL DEFAULT 0, Message BLOB)"));

        AccountDatabaseAccess::upgrade(db);

        const QVector<CountedMessageStore::Record> records = CountedMessageStore::all(db);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].identity.serverId, QStringLiteral("uidl:0000000000000001"));
        QCOMPARE(records[0].identity.listedSize, -1);
        QCOMPARE(records[0].session, 7);
        ArchiveEntry entry;
        entry.serverId = QStringLiteral("uidl:1");
        entry.listedSize = 120;
        entry.digest = QByteArray(32, '\x5a');
        const qint64 id = ArchiveStore::add(db, entry);
        const QVector<ArchiveStore::ArchivedIdentity> found = ArchiveStore::identitiesOf(db, {entry.serverId});
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].messageId, id);
        QCOMPARE(found[0].identity.listedSize, 120);
        QCOMPARE(found[0].identity.digest, entry.digest);
    }
};

QTEST_GUILESS_MAIN(TestMessageIdentity)
#include "tst_messageidentity.moc"

// The check run controller against a real Dovecot, driving the real engine module, with a host
// that records what the run shows.
#include "tests/checking/CheckRunFixture.h"
#include "data/CDBConnection.h"
#include "checking/CheckRunController.h"
#include "data/DataSources.h"
#include "tests/desktop/DesktopFixture.h"
#include "data/InstallSettings.h"
#include "data/ProgramFolder.h"
#include "data/Query.h"
#include "checking/frmMessage.h"

#include <QFile>
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FreePort.h"
#include "tests/support/TestAccount.h"
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using RunEnd = CheckRunController::RunEnd;

namespace {

// Colour value the host records with the run's closing line; tests compare it against the colour
// of a recorded call.
constexpr qint32 Red = 255;

// The exact line the host receives when a log-in to an account starts. Counting it gives the
// number of connection attempts, and its index shows when the account began; for example,
// connecting("News") is "Connecting to POP3 Server...:News".
QString connecting(const QString &account)
{
    return QStringLiteral("Connecting to POP3 Server...:") + account;
}

// The line that ends one scan of an account. Counting it counts scans, so a retried account shows
// it twice.
QString finishedAccount(const QString &account)
{
    return QStringLiteral("Finished Checking Account ") + account;
}

const QString kFinished = QStringLiteral("Finished Checking Mail");
const QString kFinishedWithErrors = QStringLiteral("Finished Checking Mail with errors");

// The start of the summary line for an account that was left unfinished; the reason follows the ":
// ".
QString notFullyChecked(const QString &account)
{
    return QStringLiteral("Account ") + account + QStringLiteral(" was not fully checked: ");
}
const QString kCancelled = QStringLiteral("Cancelled Checking Mail");
// The start of every failed connection attempt's line; the attempt's reason follows directly.
const QString kLoginFailed = QStringLiteral("Connection to POP3 Server failed");

// The real engine, whose final result for one account is reported as `failure` (NotOk or
// Failed) the first `times` times: the engine's report of a failure inside a scan, which a
// sound mailbox and database cannot be made to give.
class NotOkEngine final : public IVandrelProcess, public IVandrelProcessEvents
{
public:
    // Takes ownership of the real engine. `times` counts how many more Ok results for account
    // `seqNumber` are still to be turned into `failure`.
    NotOkEngine(std::unique_ptr<IVandrelProcess> real, qint16 seqNumber, int times,
                EngineOutcome failure = EngineOutcome::NotOk)
        : m_real(std::move(real)), m_seqNumber(seqNumber), m_times(times), m_failure(failure)
    {
    }
    // Detaches the real engine from this object, because setEventSink made the real engine report
    // to `this`, which is about to be destroyed.
    ~NotOkEngine() override { m_real->setEventSink(nullptr); }

    RequestResult CancelProcess() override { return m_real->CancelProcess(); }
    bool ConnectToPOP3(const AccountRun &run) override { return m_real->ConnectToPOP3(run); }
    RequestResult ActivateChecking(const AccountRun &run) override { return m_real->ActivateChecking(run); }
    // Puts this object between the real engine and the controller's sink, so every event passes
    // through the overrides below. A null sink is passed on as null, so the real engine keeps no
    // pointer to this object.
    void setEventSink(IVandrelProcessEvents *sink) override
    {
        m_sink = sink;
        m_real->setEventSink(sink ? this : nullptr);
    }

    // Status lines pass through unchanged; only final results are altered.
    void ProcessStatusReady(const QString &message, const QString &account, qint32 colour) override
    {
        m_sink->ProcessStatusReady(message, account, colour);
    }
    // Only an Ok for the chosen account is replaced, and only while m_times is above zero; any
    // other outcome is passed on as it came. For example, with times 1, the first Ok for account 1
    // becomes NotOk and the retry's Ok goes through, as in the "retry succeeds" row; with times
    // 1000, every Ok for it fails.
    void FinalProcessStatus(EngineOutcome result, const AccountRun &run) override
    {
        const bool fail = run.seqNumber == m_seqNumber && result == EngineOutcome::Ok && m_times > 0;
        if (fail)
            --m_times;
        m_sink->FinalProcessStatus(fail ? m_failure : result, run);
    }

private:
    // Owned real engine; every request is forwarded to it.
    std::unique_ptr<IVandrelProcess> m_real;
    // The controller's sink, set through setEventSink; the handlers above dereference it without a
    // check, so they rely on it being set first.
    IVandrelProcessEvents *m_sink = nullptr;
    qint16 m_seqNumber;
    int m_times;
    EngineOutcome m_failure;
};

// The real engine, except that account `seqNumber` needs a new sign-in: its log-in fails at
// once and says so, as the engine does for a refresh token the provider revoked.
class SignedOutEngine final : public IVandrelProcess
{
public:
    SignedOutEngine(std::unique_ptr<IVandrelProcess> real, qint16 seqNumber, int *attempts)
        : m_real(std::move(real)), m_seqNumber(seqNumber), m_attempts(attempts)
    {
    }

    RequestResult CancelProcess() override { return m_real->CancelProcess(); }
    // Records whether this connect was for the signed-out account, so lastConnectNeedsSignIn
    // answers for the latest call only. That account never reaches the real engine; each refused
    // attempt is counted in the test's counter.
    bool ConnectToPOP3(const AccountRun &run) override
    {
        m_signedOut = run.seqNumber == m_seqNumber;
        if (!m_signedOut)
            return m_real->ConnectToPOP3(run);
        ++*m_attempts;
        return false;
    }
    // The controller reads this after a failed connect to tell a needed sign-in apart from an
    // ordinary failure.
    bool lastConnectNeedsSignIn() const override { return m_signedOut; }
    RequestResult ActivateChecking(const AccountRun &run) override { return m_real->ActivateChecking(run); }
    // No interposition here: the real engine's events go straight to the controller.
    void setEventSink(IVandrelProcessEvents *sink) override { m_real->setEventSink(sink); }

private:
    std::unique_ptr<IVandrelProcess> m_real;
    qint16 m_seqNumber;
    int *m_attempts;
    bool m_signedOut = false;
};

// The kinds of the last host calls, in order.
QList<HostCall::Kind> lastKinds(const RecordingHost &host, int n)
{
    QList<HostCall::Kind> kinds;
    // qMax keeps the start at zero when fewer than n calls were recorded; with 3 calls and n = 4,
    // all 3 kinds are returned.
    for (int i = qMax(0, int(host.calls.size()) - n); i < host.calls.size(); ++i)
        kinds << host.calls[i].kind;
    return kinds;
}

} // namespace

// Each slot builds its own CheckRunFixture, with accounts, a POP3 server and a recording host, so
// no state is carried from one test to another.
class TestCheckRun : public QObject
{
    Q_OBJECT

private slots:
    // Accounts are added out of number order (5, 3, 4), so the order of the lines can only come
    // from the account numbers.
    void switchedOnAccountsAreCheckedInNumberOrder()
    {
        CheckRunFixture f;
        f.addMailboxAccount(5, QStringLiteral("Shop"));
        f.addMailboxAccount(3, QStringLiteral("News"));
        // Third argument 0 leaves the account switched off; its bounce must still be on the server
        // after the run.
        f.addMailboxAccount(4, QStringLiteral("Paused"), 0);
        QVERIFY(f.start());
        f.deliverBounces(QStringLiteral("News"), 2);
        f.deliverBounces(QStringLiteral("Shop"), 3);
        f.deliverBounces(QStringLiteral("Paused"), 1);

        QCOMPARE(f.runToEnd(), RunEnd::Finished);

        const int news = f.host.lineIndex(connecting(QStringLiteral("News")));
        const int newsDone = f.host.lineIndex(finishedAccount(QStringLiteral("News")));
        const int shop = f.host.lineIndex(connecting(QStringLiteral("Shop")));
        const int shopDone = f.host.lineIndex(finishedAccount(QStringLiteral("Shop")));
        // News (3) must connect and finish before Shop (5) connects, so the accounts run one after
        // another in number order, not side by side.
        QVERIFY2(news >= 0 && news < newsDone && newsDone < shop && shop < shopDone,
                 qPrintable(f.host.lines().join(QLatin1Char('\n'))));
        QCOMPARE(f.host.lineIndex(connecting(QStringLiteral("Paused"))), -1);
        QCOMPARE(f.host.lines().last(), kFinished);
        // The last call clears the running-account display with empty text.
        QCOMPARE(f.host.calls.last().kind, HostCall::Running);
        QCOMPARE(f.host.calls.last().text, QString());
        // "Finished Checking Mail" in red, then the toolbar back to idle and the interval count.
        QCOMPARE(lastKinds(f.host, 4), (QList<HostCall::Kind>{HostCall::Line, HostCall::ToolbarIdle,
                                                              HostCall::Intervals, HostCall::Running}));
        // calls.size() - 4 is the Line at the head of the last four kinds checked above, that is,
        // the "Finished Checking Mail" line.
        QCOMPARE(f.host.calls[f.host.calls.size() - 4].colour, Red);
        QVERIFY(!f.run().CheckingRunning());

        QCOMPARE(f.messagesOnServer(QStringLiteral("News")), 0);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Shop")), 0);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Paused")), 1);
        // Both of News's bounced addresses are stored under its account number, in order.
        QCOMPARE(f.storedAddresses(3), (QStringList{f.bouncedAddress(QStringLiteral("News"), 1),
                                                    f.bouncedAddress(QStringLiteral("News"), 2)}));
        QCOMPARE(f.storedAddresses(5).size(), 3);
        QVERIFY(f.storedAddresses(4).isEmpty());
        QVERIFY(f.seam.shown.isEmpty());
    }

    // A run of one account takes it whether it is switched on or not, and no other; its
    // results name what it stored.
    void runOfOneAccountTakesItAlone()
    {
        CheckRunFixture f;
        f.addMailboxAccount(3, QStringLiteral("News"));
        f.addMailboxAccount(4, QStringLiteral("Paused"), 0);
        f.addMailboxAccount(5, QStringLiteral("Shop"));
        QVERIFY(f.start());
        f.deliverBounces(QStringLiteral("News"), 1);
        f.deliverBounces(QStringLiteral("Paused"), 2);
        f.deliverBounces(QStringLiteral("Shop"), 1);

        // Runs only account 4, which is switched off; the other two must not be connected.
        QCOMPARE(f.runToEnd(qint16(4)), RunEnd::Finished);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Paused")), 0);
        QCOMPARE(f.storedAddresses(4).size(), 2);
        QCOMPARE(f.messagesOnServer(QStringLiteral("News")), 1);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Shop")), 1);
        QCOMPARE(f.host.lineIndex(connecting(QStringLiteral("News"))), -1);
        QCOMPARE(f.host.lineIndex(connecting(QStringLiteral("Shop"))), -1);
        QCOMPARE(f.host.lines().last(), kFinished);
        QVERIFY(!f.run().results().unattended);
        // The results list only the account this run touched, with the two addresses it stored.
        QCOMPARE(f.run().results().storedByAccount(), (QVector<QPair<QString, int>>{{QStringLiteral("Paused"), 2}}));

        // The next run of all accounts is as ever: the switched-off one stays out.
        f.deliverBounces(QStringLiteral("Paused"), 1, 3);
        // Paused has a message again, and a run of all accounts must leave it on the server.
        QCOMPARE(f.runToEnd(), RunEnd::Finished);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Paused")), 1);
        QCOMPARE(f.messagesOnServer(QStringLiteral("News")), 0);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Shop")), 0);
        // Results cover only the latest run: one from News plus one from Shop gives 2; Paused's
        // two from the earlier run are not counted.
        QCOMPARE(f.run().results().storedTotal(), 2);

        // An account deleted meanwhile: nothing to run.
        QCOMPARE(f.runToEnd(qint16(9)), RunEnd::NoAccount);
        QVERIFY(f.seam.shown.isEmpty());
    }

    // An account with a port of its own reaches its server there while the settings' port,
    // which the other accounts use, leads nowhere.
    void accountWithItsOwnPortReachesItsServer()
    {
        CheckRunFixture f;
        f.addMailboxAccount(1, QStringLiteral("News"));
        f.addMailboxAccount(2, QStringLiteral("Shop"));
        QVERIFY(f.start());
        f.deliverBounces(QStringLiteral("News"), 1);
        f.deliverBounces(QStringLiteral("Shop"), 2);
        // The settings now point at a free loopback port where nothing listens, so only Shop,
        // given the server's real port below, can connect.
        setTestPop3Settings(freeLoopbackPort(), 5);
        executeStatement(SettingsConnection().ConnBounce, QStringLiteral("Update tblAccounts set Pop3Port = ? where SeqNumber = 2"),
                         {int(f.server.port())});

        QCOMPARE(f.runToEnd(), RunEnd::FinishedWithErrors);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Shop")), 0);
        QCOMPARE(f.storedAddresses(2).size(), 2);
        QCOMPARE(f.messagesOnServer(QStringLiteral("News")), 1);
        // News fails all three attempts and gets a single summary line, ending in "no log-in: ".
        QCOMPARE(f.host.countLines(notFullyChecked(QStringLiteral("News")) + QStringLiteral("no log-in: "), true), 1);
        // Three attempts for News, each refused.
        QCOMPARE(f.host.countLines(QStringLiteral("Connection to POP3 Server failed"), true), 3);
    }

    // A failure of the connection is tried three times; a log-in the server refused once only,
    // as three refusals in a row lock the mailbox at providers with a lockout.
    void accountThatCannotLogInIsSkipped_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("reports");   // runtime-error boxes per attempt
        QTest::addColumn<QString>("reason"); // how each failed attempt's line goes on
        QTest::addColumn<int>("attempts");
        // A connection fault is tried three times, and no box is shown for it.
        QTest::newRow("nothing listens") << QStringLiteral("closed port") << 0
                                         << QStringLiteral(": Connection refused by 127.0.0.2 port ") << 3;
        // A refused log-in is tried once, so a provider's lockout is not triggered.
        QTest::newRow("log-in refused") << QStringLiteral("wrong password") << 0
                                        << QStringLiteral(": The server refused the log-in: -ERR [AUTH] Authentication failed.")
                                        << 1;
        // A stored password that cannot be used shows one runtime-error box per attempt: 3
        // attempts × 1 = 3 boxes.
        QTest::newRow("stored password unusable") << QStringLiteral("damaged password") << 1
                                                  << QStringLiteral(": No POP3 server or port is set") << 3;
        QTest::newRow("secure log-in not offered")
            << QStringLiteral("secure only") << 0
            << QStringLiteral(": The password was not sent: the account asks for secure authentication, "
                              "and the server offers no TLS (STLS)")
            << 3;
    }

    void accountThatCannotLogInIsSkipped()
    {
        QFETCH(QString, fault);
        QFETCH(int, reports);
        QFETCH(QString, reason);
        QFETCH(int, attempts);
        CheckRunFixture f;
        const QString bad = QStringLiteral("Broken");
        if (fault == QLatin1String("closed port"))
            f.addClosedPortAccount(1, bad);
        else if (fault == QLatin1String("wrong password"))
            f.addWrongPasswordAccount(1, bad);
        else if (fault == QLatin1String("damaged password"))
            f.addDamagedPasswordAccount(1, bad);
        else
            f.addMailboxAccount(1, bad, 1, QString());   // secure log-in; the server has no TLS
        f.addMailboxAccount(2, QStringLiteral("Good"));
        QVERIFY(f.start());
        f.deliverBounces(QStringLiteral("Good"), 2);
        // The closed-port account has no mailbox to fill; for the others, the two messages must
        // stay on the server.
        if (fault != QLatin1String("closed port"))
            f.deliverBounces(bad, 2);

        QCOMPARE(f.runToEnd(), RunEnd::FinishedWithErrors);

        // 3 connects for the connection faults, 1 for the refused log-in.
        QCOMPARE(f.host.countLines(connecting(bad)), attempts);
        // One line per attempt, each with its reason.
        QCOMPARE(f.host.countLines(kLoginFailed + reason, true), attempts);
        // Equal to the count with the reason above, so every failure line carries its reason.
        QCOMPARE(f.host.countLines(kLoginFailed, true), attempts);
        QCOMPARE(f.host.countLines(QStringLiteral("Checking message "), true),
                 2);   // the good account's two messages, once each
        // The ^-anchored, escaped pattern finds the last line that starts with the failure text;
        // it must come before Good connects, so all retries happen before the run moves on.
        const int lastFailure = f.host.lines().lastIndexOf(
            QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(kLoginFailed)));
        QVERIFY(lastFailure < f.host.lineIndex(connecting(QStringLiteral("Good"))));
        // The run's end names the account and why, once.
        const QStringList end = f.host.lines().mid(f.host.lines().size() - 2);
        QVERIFY2(end.first().startsWith(notFullyChecked(bad) + QStringLiteral("no log-in") + reason), qPrintable(end.first()));
        QCOMPARE(end.last(), kFinishedWithErrors);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Good")), 0);
        if (fault != QLatin1String("closed port"))
            QCOMPARE(f.messagesOnServer(bad), 2);
        // Boxes shown: attempts × reports, which is zero except for the damaged password.
        QCOMPARE(f.seam.shown.size(), attempts * reports);
        QVERIFY(!f.run().CheckingRunning());
    }

    void accountSwitchedOffDuringTheRunIsSkipped()
    {
        CheckRunFixture f;
        f.addMailboxAccount(1, QStringLiteral("First"));
        f.addMailboxAccount(2, QStringLiteral("Second"));
        f.addMailboxAccount(3, QStringLiteral("Third"));
        QVERIFY(f.start());
        for (const char *name : {"First", "Second", "Third"})
            f.deliverBounces(QLatin1String(name), 1);
        // The hook runs on every host call. When First reports its first message, Second is
        // switched off in the database, so Second is skipped only if its status is read again when
        // the run reaches it.
        f.host.onCall = [&](const HostCall &call) {
            if (call.kind == HostCall::Line && call.text.startsWith(QStringLiteral("Checking message 1"))
                && call.account == QLatin1String("First"))
                f.setAccountStatus(2, 0);
        };

        QCOMPARE(f.runToEnd(), RunEnd::Finished);
        QCOMPARE(f.host.lineIndex(connecting(QStringLiteral("Second"))), -1);
        QVERIFY(f.host.lineIndex(finishedAccount(QStringLiteral("Third"))) >= 0);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Second")), 1);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Third")), 0);
    }

    void stopDuringAnAccountEndsTheRun()
    {
        CheckRunFixture f;
        f.addMailboxAccount(1, QStringLiteral("Busy"));
        f.addMailboxAccount(2, QStringLiteral("Next"));
        QVERIFY(f.start());
        f.deliverBounces(QStringLiteral("Busy"), 6);
        f.deliverBounces(QStringLiteral("Next"), 1);
        // Cancels while the second of Busy's six messages is being checked.
        f.host.onCall = [&](const HostCall &call) {
            if (call.kind == HostCall::Line && call.text.startsWith(QStringLiteral("Checking message 2 of")))
                f.run().CancelCheckingMail();
        };

        QCOMPARE(f.runToEnd(), RunEnd::Cancelled);
        QVERIFY(f.host.lineIndex(QStringLiteral("Cancelled Checking  : Busy")) >= 0);
        QCOMPARE(f.host.lines().last(), kCancelled);
        QCOMPARE(f.host.calls.last().colour, Red);
        // The engine's cancel: toolbar, interval count, running account cleared, then the line.
        QCOMPARE(lastKinds(f.host, 4), (QList<HostCall::Kind>{HostCall::ToolbarIdle, HostCall::Intervals,
                                                              HostCall::Running, HostCall::Line}));
        QCOMPARE(f.host.lineIndex(connecting(QStringLiteral("Next"))), -1);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Next")), 1);
        // Some, but not all, of Busy's six messages were taken before the stop.
        QVERIFY(f.messagesOnServer(QStringLiteral("Busy")) > 0);
        QVERIFY(f.messagesOnServer(QStringLiteral("Busy")) < 6);
        QString why;
        // When nothingLost fails, it explains why in `why`, which becomes the failure message.
        QVERIFY2(f.nothingLost(QStringLiteral("Busy"), 1, &why), qPrintable(why));
        QVERIFY(!f.run().CheckingRunning());
        // The cancel request stays set after the run has ended.
        QVERIFY(f.run().CancelRequested());
    }

    void stopBetweenConnectionAttemptsEndsTheRun()
    {
        CheckRunFixture f;
        f.addClosedPortAccount(1, QStringLiteral("Broken"));
        f.addMailboxAccount(2, QStringLiteral("Next"));
        QVERIFY(f.start());
        f.deliverBounces(QStringLiteral("Next"), 1);
        // Cancels at the first failure line, so Broken gets one attempt instead of the usual
        // three.
        f.host.onCall = [&](const HostCall &call) {
            if (call.kind == HostCall::Line && call.text.startsWith(kLoginFailed))
                f.run().CancelCheckingMail();
        };

        QCOMPARE(f.runToEnd(), RunEnd::Cancelled);
        QCOMPARE(f.host.countLines(connecting(QStringLiteral("Broken"))), 1);
        QCOMPARE(f.host.lineIndex(connecting(QStringLiteral("Next"))), -1);
        QCOMPARE(f.host.lines().last(), kCancelled);
        // Seen by the account step: toolbar, interval count, the line; the account box is
        // cleared when the step returns.
        QCOMPARE(lastKinds(f.host, 4), (QList<HostCall::Kind>{HostCall::ToolbarIdle, HostCall::Intervals,
                                                              HostCall::Line, HostCall::Running}));
        QCOMPARE(f.messagesOnServer(QStringLiteral("Next")), 1);
        QVERIFY(!f.run().CheckingRunning());
    }

    void withoutSwitchedOnAccountsTheRunEndsAtOnce()
    {
        CheckRunFixture f;
        f.addMailboxAccount(1, QStringLiteral("Paused"), 0);
        QVERIFY(f.start());
        f.deliverBounces(QStringLiteral("Paused"), 1);

        // The spy is attached before the start so that an end signalled inside the start call is
        // caught.
        QSignalSpy ended(&f.run(), &CheckRunController::runEnded);
        f.run().StartCheckingVandrelUsingDLL();
        // The end is signalled synchronously, within StartCheckingVandrelUsingDLL.
        QCOMPARE(ended.size(), 1);   // before control is back in the event loop
        QCOMPARE(ended.first().first().value<RunEnd>(), RunEnd::NoAccount);
        QVERIFY(f.host.lines().isEmpty());
        QCOMPARE(f.host.count(HostCall::ToolbarIdle), 1);
        QCOMPARE(f.host.count(HostCall::Intervals), 1);
        QVERIFY(!f.run().CheckingRunning());
        QVERIFY(f.seam.shown.isEmpty());
        QCOMPARE(f.messagesOnServer(QStringLiteral("Paused")), 1);
    }

    void unreadableAccountListEndsTheRunWithItsReport()
    {
        CheckRunFixture f;
        f.addMailboxAccount(1, QStringLiteral("News"));
        QVERIFY(f.start());
        f.deliverBounces(QStringLiteral("News"), 1);
        // Closing the settings connection makes reading the account list fail.
        SettingsConnection().CloseConnection();

        QCOMPARE(f.runToEnd(), RunEnd::NoAccount);
        QCOMPARE(f.seam.shown.size(), 1);
        // A box's text holds the message and, after '\r', where it came from.
        QVERIFY(f.seam.shown[0].text.endsWith(QStringLiteral("\rError in CollectAccountsForChecking")));
        QVERIFY(!f.run().CheckingRunning());
        QCOMPARE(f.host.count(HostCall::ToolbarIdle), 1);
        QCOMPARE(f.messagesOnServer(QStringLiteral("News")), 1);
    }

    void withoutAnEngineEveryAccountIsReportedAndTheRunFinishes()
    {
        CheckRunFixture f;
        f.addMailboxAccount(1, QStringLiteral("News"));
        f.addMailboxAccount(2, QStringLiteral("Shop"));
        QVERIFY(f.start());
        // With no engine set, every account fails on its call to the engine, and the run still
        // reaches its end.
        f.holder()->run().setEngine(nullptr);

        QCOMPARE(f.runToEnd(), RunEnd::FinishedWithErrors);
        QCOMPARE(f.seam.texts().size(), 2);
        for (const QString &text : f.seam.texts())
            QVERIFY2(text.endsWith(QStringLiteral("\rError in CallProcess")), qPrintable(text));
        // Takes the field between the first and second '\r' of the first box, the reason, which
        // must reappear in each summary line.
        const QString why = f.seam.texts().first().section(QLatin1Char('\r'), 1, 1);
        QCOMPARE(f.host.lines(), (QStringList{notFullyChecked(QStringLiteral("News")) + why,
                                              notFullyChecked(QStringLiteral("Shop")) + why, kFinishedWithErrors}));
    }

    // A row of accounts that cannot be reached is worked through in a loop: the stack does not
    // grow with every account, and the run ends as usual.
    void rowOfTwoHundredUnreachableAccountsEndsNormally()
    {
        constexpr int unreachable = 200;
        CheckRunFixture f;
        for (int seq = 1; seq <= unreachable; ++seq)
            f.addClosedPortAccount(seq, QStringLiteral("Gone %1").arg(seq));
        f.addMailboxAccount(unreachable + 1, QStringLiteral("Last"));
        QVERIFY(f.start());
        f.deliverBounces(QStringLiteral("Last"), 1);

        QCOMPARE(f.runToEnd(), RunEnd::FinishedWithErrors);
        // Three attempts for each of the 200 accounts: 600 failure lines.
        QCOMPARE(f.host.countLines(kLoginFailed, true), 3 * unreachable);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Last")), 0);
        QCOMPARE(f.host.lines().filter(QStringLiteral(" was not fully checked: no log-in: Connection refused")).size(),
                 unreachable);
        QCOMPARE(f.host.lines().last(), kFinishedWithErrors);
        // The host records a frame value while each account is running. Their spread must stay
        // under 16 KiB, so working through the accounts does not nest a call for each one.
        const auto [lowest, highest] = std::minmax_element(f.host.runningFrames.begin(), f.host.runningFrames.end());
        QVERIFY2(*highest - *lowest < 16 * 1024,
                 qPrintable(QStringLiteral("the stack grew by %1 bytes").arg(*highest - *lowest)));
    }

    // The engine's NotOk: the account is logged in again and handed over once more, and the
    // run moves on only after that; an account that fails again, or cannot be logged in again,
    // is left for the next run, and the run says it ended with errors. Failed is not tried
    // again.
    void accountReportedNotOkIsRetriedOnceBeforeTheRunMovesOn_data()
    {
        QTest::addColumn<EngineOutcome>("failure");
        QTest::addColumn<int>("notOkReports");
        QTest::addColumn<bool>("loginFailsAfterwards");
        QTest::addColumn<int>("scans");
        QTest::addColumn<int>("logins");
        QTest::addColumn<RunEnd>("end");
        QTest::addColumn<QString>("why");   // of the line that says Flaky was not fully checked
        const QString notSaved = QStringLiteral("its work was not saved; its messages stay on the server");
        // One NotOk, then a successful retry: 2 scans, 2 log-ins and no summary line.
        QTest::newRow("retry succeeds") << EngineOutcome::NotOk << 1 << false << 2 << 2 << RunEnd::Finished << QString();
        // 1000 failures is more than the run will ever retry, so both scans fail and the account
        // is left.
        QTest::newRow("retry fails again") << EngineOutcome::NotOk << 1000 << false << 2 << 2 << RunEnd::FinishedWithErrors
                                           << notSaved;
        // After the first scan the server is moved where nothing listens: 1 scan, and 4 log-ins,
        // the first plus three failed ones.
        QTest::newRow("no log-in after the failure")
            << EngineOutcome::NotOk << 1 << true << 1 << 4 << RunEnd::FinishedWithErrors << notSaved;
        // Failed is not retried: 1 scan and 1 log-in.
        QTest::newRow("failed for this run") << EngineOutcome::Failed << 1 << false << 1 << 1 << RunEnd::FinishedWithErrors
                                             << QStringLiteral("it could not be worked on");
    }

    void accountReportedNotOkIsRetriedOnceBeforeTheRunMovesOn()
    {
        QFETCH(EngineOutcome, failure);
        QFETCH(int, notOkReports);
        QFETCH(bool, loginFailsAfterwards);
        QFETCH(int, scans);
        QFETCH(int, logins);
        QFETCH(RunEnd, end);
        QFETCH(QString, why);
        CheckRunFixture f;
        f.addMailboxAccount(1, QStringLiteral("Flaky"));
        f.addMailboxAccount(2, QStringLiteral("Next"));
        // The factory wraps a real engine, so only account 1's final result is altered.
        QVERIFY(f.start([notOkReports, failure] {
            return std::make_unique<NotOkEngine>(createRealEngine(), qint16(1), notOkReports, failure);
        }));
        f.deliverBounces(QStringLiteral("Flaky"), 2);
        f.deliverBounces(QStringLiteral("Next"), 1);
        f.host.onCall = [&](const HostCall &call) {
            if (call.kind != HostCall::Line || call.text != finishedAccount(QStringLiteral("Flaky")))
                return;
            if (loginFailsAfterwards)
                executeStatement(SettingsConnection().ConnBounce,
                                 QStringLiteral("Update tblAccounts set Pop3Server = '127.0.0.2' where SeqNumber = 1"));
            if (f.host.countLines(call.text) > 4)
                f.run().CancelCheckingMail();   // a run that would retry for ever
        };

        QCOMPARE(f.runToEnd(), end);
        QCOMPARE(f.host.lines().last(), end == RunEnd::Finished ? kFinished : kFinishedWithErrors);
        const QStringList shortfalls = f.host.lines().filter(QStringLiteral(" was not fully checked: "));
        QCOMPARE(shortfalls, why.isEmpty() ? QStringList() : QStringList{notFullyChecked(QStringLiteral("Flaky")) + why});
        QCOMPARE(f.host.countLines(finishedAccount(QStringLiteral("Flaky"))), scans);
        QCOMPARE(f.host.countLines(connecting(QStringLiteral("Flaky"))), logins);
        QCOMPARE(f.host.countLines(kLoginFailed, true), loginFailsAfterwards ? 3 : 0);
        int lastFlakyLine = -1, nextLogin = -1;
        // Finds Flaky's last line other than its summary, and Next's first connect; the first must
        // come before the second.
        for (int i = 0; i < f.host.calls.size(); ++i) {
            const HostCall &call = f.host.calls[i];
            if (call.kind == HostCall::Line && call.account == QLatin1String("Flaky") && !shortfalls.contains(call.text))
                lastFlakyLine = i;
            if (call.kind == HostCall::Line && call.text == connecting(QStringLiteral("Next")) && nextLogin < 0)
                nextLogin = i;
        }
        QVERIFY(lastFlakyLine < nextLogin);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Next")), 0);
    }

    // The disk fills when the scan is about to commit: the run's results forget what the
    // account's lines told as stored, and the line "not fully checked" says why. When the disk
    // has room for the retry, its messages and bounces count once.
    void failedCommitCountsNothingItDidNotStore_data()
    {
        QTest::addColumn<bool>("roomForTheRetry");
        QTest::addColumn<int>("messages");
        QTest::addColumn<RunEnd>("end");
        QTest::newRow("disk full to the end") << false << 0 << RunEnd::FinishedWithErrors;
        QTest::newRow("room again for the retry") << true << 2 << RunEnd::Finished;
    }

    void failedCommitCountsNothingItDidNotStore()
    {
        QFETCH(bool, roomForTheRetry);
        QFETCH(int, messages);
        QFETCH(RunEnd, end);
        // Without this, a write past the file-size limit would raise SIGXFSZ and end the test
        // process.
        signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails instead of ending the process
        CheckRunFixture f;
        f.addMailboxAccount(1, QStringLiteral("Full"));
        QVERIFY(f.start());
        f.deliverBounces(QStringLiteral("Full"), 2);
        std::unique_ptr<FileSizeLimit> limit;
        // On Full's first end-of-scan line, the limit on the account's WAL file makes the commit
        // fail. On the next connect for Full, the retry, the limit is lifted when the row allows
        // room. The first connect comes before any limit exists, so it lifts nothing.
        f.host.onCall = [&](const HostCall &call) {
            if (call.kind != HostCall::Line)
                return;
            if (call.text == finishedAccount(QStringLiteral("Full")) && !limit)
                limit = std::make_unique<FileSizeLimit>(f.folder.file(QStringLiteral("Account1.mdb-wal")));
            else if (call.text == connecting(QStringLiteral("Full")) && limit && roomForTheRetry)
                limit->lift();
        };

        const RunEnd ended = f.runToEnd();
        QVERIFY(limit);
        // Lifted before the checks so that later writes work; lifting again after the retry is
        // expected.
        limit->lift();
        QCOMPARE(ended, end);
        const RunResults &results = f.run().results();
        // Messages read, hard bounces, stored total and stored addresses are all 0 or all 2, so a
        // failed commit adds nothing to the results.
        QCOMPARE(results.messagesRead(QStringLiteral("Full")), messages);
        QCOMPARE(results.bouncesByClass(QStringLiteral("Full")).value(QStringLiteral("hard")), messages);
        QCOMPARE(results.storedTotal(), messages);
        QCOMPARE(f.storedAddresses(1).size(), messages);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Full")), 2 - messages);
        const QStringList shortfalls = f.host.lines().filter(QStringLiteral(" was not fully checked: "));
        if (roomForTheRetry) {
            QVERIFY2(shortfalls.isEmpty(), qPrintable(shortfalls.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(shortfalls.size(), 1);
            QVERIFY2(shortfalls[0].startsWith(QStringLiteral("Account Full was not fully checked: ")), qPrintable(shortfalls[0]));
            QCOMPARE(f.host.lines().last(), kFinishedWithErrors);
        }
    }

    // Trying again cannot sign an account in: one attempt, and the run goes on.
    void accountThatNeedsASignInIsNotRetried()
    {
        CheckRunFixture f;
        f.addMailboxAccount(1, QStringLiteral("SignedOut"));
        f.addMailboxAccount(2, QStringLiteral("Next"));
        int attempts = 0;
        QVERIFY(f.start([&attempts] { return std::make_unique<SignedOutEngine>(createRealEngine(), qint16(1), &attempts); }));
        f.deliverBounces(QStringLiteral("Next"), 1);

        QCOMPARE(f.runToEnd(), RunEnd::FinishedWithErrors);
        // The signed-out account is asked to log in once, not three times.
        QCOMPARE(attempts, 1);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Next")), 0);
        const QStringList end = f.host.lines().mid(f.host.lines().size() - 2);
        QCOMPARE(end, (QStringList{notFullyChecked(QStringLiteral("SignedOut")) + QStringLiteral("it needs a new sign-in"),
                                   kFinishedWithErrors}));
    }

    // A run nobody watches: a failure at every message (the log is full to its last number) is
    // one line of the real-time display, not a box that waits for a click; the next run that
    // someone started shows boxes again.
    void unattendedRunShowsFailuresAsLines()
    {
        CheckRunFixture f;
        f.addMailboxAccount(1, QStringLiteral("Full"));
        QVERIFY(f.start());
        f.deliverBounces(QStringLiteral("Full"), 3);
        // Opens account 1's own database to fill its log.
        QSqlDatabase db = openFileDataSource(
            fileDsnConnectionString(programPath(GetProcessDSNForAccount(QStringLiteral("1")))),
            QStringLiteral("admin"), InstallSettings::databasePassword());
        // 32767 is the largest qint16, so the next log line number overflows, and StoreInLogFile
        // reports it at each message.
        insertRow(db, QStringLiteral("tblLogFile"),
                  {{QStringLiteral("SeqNumber"), 32767}, {QStringLiteral("LogLine"), QStringLiteral("last")},
                   {QStringLiteral("Colour"), QStringLiteral("red")}});
        closeDatabase(db);

        // Unattended: failures become lines instead of boxes.
        f.run().setUnattended(true);
        QCOMPARE(f.runToEnd(), RunEnd::Finished);
        QVERIFY(f.seam.shown.isEmpty());
        const QStringList reports = f.host.lines().filter(QStringLiteral("Runtime Error # "));
        // A single "Runtime Error # " line, even though three messages were checked.
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(QStringLiteral(" - Overflow - ")) && reports[0].endsWith(QStringLiteral("StoreInLogFile")),
                 qPrintable(reports[0]));
        QCOMPARE(f.messagesOnServer(QStringLiteral("Full")), 0);

        f.deliverBounces(QStringLiteral("Full"), 1, 4);
        // setUnattended is not called again, and this run shows boxes.
        QCOMPARE(f.runToEnd(), RunEnd::Finished);
        QVERIFY(!f.seam.shown.isEmpty());
    }

    // A lock file that cannot be written (a full disk; here a file-size limit of nothing) is
    // told as what it is, not as another program checking.
    void lockFileThatCannotBeMadeSaysWhy()
    {
        CheckRunFixture f;
        QVERIFY(f.start());
        // The file-size limit below would otherwise raise SIGXFSZ on the lock file's write.
        signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit none = previous;
        // A limit of zero makes any write that grows a file fail with "File too large".
        none.rlim_cur = 0;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &none), 0);
        QSignalSpy ended(&f.run(), &CheckRunController::runEnded);
        f.run().StartCheckingVandrelUsingDLL();
        // The old limit is restored right after the start, because the run has already ended by
        // then (checked below).
        setrlimit(RLIMIT_FSIZE, &previous);

        QCOMPARE(ended.size(), 1);
        // The failed lock file is reported as an unusable folder, not as another program checking.
        QCOMPARE(ended.first().first().value<RunEnd>(), RunEnd::FolderUnusable);
        QVERIFY(f.run().folderUnusable());
        const QString text = f.run().folderBusyText();
        QVERIFY2(text.contains(QStringLiteral("CheckRun.lock cannot be made: File too large")), qPrintable(text));
        QCOMPARE(f.host.count(HostCall::FolderBusy), 1);
        // No lines at all: the run never reached an account.
        QVERIFY(f.host.lines().isEmpty());
    }
};

// Creates the application object and runs every private slot of TestCheckRun, including the _data
// rows.
QTEST_MAIN(TestCheckRun)
#include "tst_checkrun.moc"

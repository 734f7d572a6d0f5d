// vandrel-check end to end: the real program on a prepared program folder, against a real
// Dovecot, read through its output and exit code.
#include "checking/CheckRunController.h"
#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/OAuthProviders.h"
#include "data/ProgramFolder.h"
#include "data/Query.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/HeldDatabase.h"
#include "tests/support/OAuthTestServer.h"
#include "tests/checking/MailboxAccounts.h"
#include "tests/checking/RemovalHistories.h"
#include "data/PasswordProtection.h"
#include "tests/support/TestAccount.h"
#include "tests/support/TestProgramFolder.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <csignal>

namespace {

// Exit statuses that CheckProcess::finish() is compared against. Each test names the status its
// scenario must end with, so if the program renumbers its statuses, these must change with it.
constexpr int kFinished = 0, kCancelled = 1, kCannotOpen = 2, kFolderInUse = 3, kFinishedWithErrors = 4;
// vandrel-check --recount: an account's database stayed in use by another program.
constexpr int kRecountDatabaseInUse = 6;

// Every test starts this same executable from the shipped program folder. initTestCase fails the
// whole case first if the file is missing or not executable.
QString program()
{
    return TestProgramFolder::shippedFolder() + QStringLiteral("/vandrel-check");
}

// vandrel-check as a child process with its own configuration folder, where it finds the same
// password key as the accounts written by the test.
class CheckProcess
{
public:
    // Setting XDG_CONFIG_HOME gives the child only configHome as its configuration folder.
    // Removing DBUS_SESSION_BUS_ADDRESS means the child starts without the test's D-Bus session
    // address.
    explicit CheckProcess(const QString &configHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(env);
    }

    // The arguments go straight to the program with no shell in between, so spaces or line breaks
    // in a folder path reach it unchanged.
    void start(const QStringList &arguments) { process.start(program(), arguments); }

    // Reads standard output until a line contains `text`; the lines read so far are kept.
    bool waitForLine(const QString &text)
    {
        // The loop first takes every complete line already buffered, then waits for more. A
        // partial line stays in QProcess's buffer until its newline arrives, so `text` is only
        // ever matched against whole, trimmed lines.
        while (true) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                out << line;
                if (line.contains(text))
                    return true;
            }
            // waitForReadyRead also returns false once the child has exited. A line that is never
            // printed therefore ends in false instead of a hang, and so does 60 s of silence.
            if (!process.waitForReadyRead(60000))
                return false;
        }
    }

    // Waits for the end; the exit code, or -1 after a crash or a time-out.
    int finish()
    {
        // A child that is still running after 120 s is not killed here. In that case, or after a
        // crash, the rest of standard output and standard error is not read, so out and err keep
        // only what waitForLine collected.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        // The remaining output is appended after any lines waitForLine already took, so out stays
        // in printed order. Blank lines are dropped and each line is trimmed; for example
        // "a\n\nb\n" adds "a" and "b".
        for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                out << QString::fromUtf8(line).trimmed();
        // Standard error is kept whole and untrimmed. Tests either search it with contains() or
        // trim it before comparing exactly.
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitCode();
    }

    // The process is public so a test can start another program (script, bash) with the same
    // prepared environment, write to it, or send it a signal by its process id.
    QProcess process;
    QStringList out;
    QString err;
};

// A program folder with accounts on a real Dovecot, and the configuration folder of the child.
class PreparedFolder : public MailboxAccounts
{
public:
    // The key file lies under configHome, the same folder the child gets as XDG_CONFIG_HOME.
    // Passwords the test stores are therefore encrypted with the key the child will use.
    PreparedFolder()
    {
        PasswordProtection::useKeyFile(configHome.filePath(QStringLiteral("Vandrel/password.key")));
    }

    // Each call returns a new, unstarted process. A test that runs the program several times takes
    // one per run, so out and err never mix between runs.
    CheckProcess check() const { return CheckProcess(configHome.path()); }

    // The program folder the child is pointed at; tests pass its path() as the FOLDER argument.
    TestProgramFolder folder;
    // A temporary directory, removed when the PreparedFolder goes out of scope, together with the
    // key file inside it.
    QTemporaryDir configHome;
};

// The rows of tblAddresses in an account database, read by another program; -1 when it
// cannot be read.
int addressCount(const QString &database)
{
    // The count is taken by the sqlite3 command-line tool in read-only mode, in a separate
    // process. It therefore reads only what is on disk, not through any connection this test
    // process holds.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), database,
                                             QStringLiteral("Select Count(*) from tblAddresses")});
    // A time-out, a non-zero exit or output that is not an integer all give -1. Output "2\n" is
    // trimmed to "2" and gives 2.
    if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
        return -1;
    bool ok = false;
    const int count = sqlite.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? count : -1;
}

// "address class" of each stored address of an account, by address.
QStringList storedClasses(int seqNumber)
{
    return MailboxAccounts::storedRows(seqNumber, QStringLiteral("Email, BounceClass"));
}

// One bounce for each account, counted by the older rules; the folder then reads precisely.
bool countByRulesThenReadPrecisely(PreparedFolder &f, const QStringList &accounts)
{
    // Accounts are numbered from 1 in list order, so {"News", "Shop"} gives News 1 and Shop 2.
    // They are added before startServer so the server knows their mailboxes.
    for (qsizetype i = 0; i < accounts.size(); ++i)
        f.addMailboxAccount(int(i + 1), accounts[i]);
    if (!f.startServer())
        return false;
    for (const QString &account : accounts)
        f.deliverBounces(account, 1);
    // Only the first check run counts in "rules" mode. Switching back to "precise" afterwards,
    // whether or not the run finished, leaves the folder set up for a later --recount to find
    // differences.
    f.folder.setInstallSetting(QStringLiteral("Recognition/Mode"), QStringLiteral("rules"));
    CheckProcess check = f.check();
    check.start({f.folder.path()});
    const bool finished = check.finish() == kFinished;
    f.folder.setInstallSetting(QStringLiteral("Recognition/Mode"), QStringLiteral("precise"));
    return finished;
}

} // namespace

class TestVandrelCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The program's path is the failure message, so a missing build says which file was
        // expected.
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
        // The user folders are redirected to m_userFolders once for the whole case; that member
        // lives as long as the test object.
        DesktopFixture::isolateUserFolders(m_userFolders.path());
    }

    void helpDescribesTheProgram()
    {
        QProcess help;
        help.start(program(), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(30000));
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        // "  3  " checks, with its spacing, that the exit status table lists status 3. "SIGTERM"
        // and "crontab" check that the text covers stopping a run and scheduling it.
        for (const char *part : {"Usage: vandrel-check [FOLDER]", "SIGTERM", "Exit status:", "  3  ", "crontab",
                                 "Usage: vandrel-check --removals [--account NAME] [--format text|csv] [FOLDER]"})
            QVERIFY2(text.contains(QLatin1String(part)), part);
    }

    void checksEveryAccountAndExitsZero()
    {
        // Two accounts with 2 and 1 bounces. The expected summaries follow from these counts: one
        // message, one hard bounce and one new address per delivered bounce.
        PreparedFolder f;
        f.addMailboxAccount(1, QStringLiteral("News"));
        f.addMailboxAccount(2, QStringLiteral("Shop"));
        QVERIFY(f.startServer());
        f.deliverBounces(QStringLiteral("News"), 2);
        f.deliverBounces(QStringLiteral("Shop"), 1);

        CheckProcess check = f.check();
        check.start({f.folder.path()});
        QCOMPARE(check.finish(), kFinished);
        QVERIFY2(check.err.isEmpty(), qPrintable(check.err));

        // Time, account, text.
        const QStringList first = check.out.first().split(QLatin1Char('\t'));
        // Each output line is time, account and text, separated by tabs. The first line is News
        // connecting, because accounts are checked in their numbered order.
        QCOMPARE(first.size(), 3);
        QVERIFY(QDateTime::fromString(first[0], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        QCOMPARE(first[1], QStringLiteral("News"));
        QCOMPARE(first[2], QStringLiteral("Connecting to POP3 Server...:News"));
        QVERIFY(check.out.filter(QStringLiteral("\tShop\tFinished Checking Account Shop")).size() == 1);
        // The final line has an empty account field, which is why it holds two tabs in a row.
        QVERIFY(check.out.last().endsWith(QStringLiteral("\t\tFinished Checking Mail")));
        // Before the last line, one summary an account.
        QStringList summaries;
        // section('\t', 1) drops only the time and keeps the rest. For example
        // "TIME\tNews\tSummary: ..." becomes "News\tSummary: ...", so the comparison does not
        // depend on the clock.
        for (const QString &line : check.out.filter(QStringLiteral("\tSummary: ")))
            summaries << line.section(QLatin1Char('\t'), 1);
        QCOMPARE(summaries, (QStringList{QStringLiteral("News\tSummary: 2 messages, 2 bounces (hard 2), 2 new addresses"),
                                         QStringLiteral("Shop\tSummary: 1 messages, 1 bounces (hard 1), 1 new addresses")}));
        // The summaries are the lines just before the final one, in account order, so Shop's
        // summary is second to last.
        QVERIFY(check.out.at(check.out.size() - 2).contains(QStringLiteral("\tShop\tSummary: ")));
        // A finished run leaves no message on the server, and every bounce has become one stored
        // address.
        QCOMPARE(f.messagesOnServer(QStringLiteral("News")), 0);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Shop")), 0);
        QCOMPARE(f.storedAddresses(1).size(), 2);
        QCOMPARE(f.storedAddresses(2).size(), 1);
    }

    // A refused log-in is tried once: one output line with the server's reason; the password is
    // never printed.
    void failedLoginPrintsItsReason()
    {
        PreparedFolder f;
        // The password stored for this account is not the one the server expects, so the server
        // refuses the log-in.
        f.addWrongPasswordAccount(1, QStringLiteral("Locked"));
        QVERIFY(f.startServer());

        CheckProcess check = f.check();
        check.start({f.folder.path()});
        // Any exit status passes except a crash or a time-out (-1); this test judges only the
        // output.
        QVERIFY(check.finish() >= 0);
        // Exactly one failure line shows the log-in was tried once, not retried. The line ends
        // with the server's own answer.
        const QStringList failures = check.out.filter(QStringLiteral("Connection to POP3 Server failed"));
        QCOMPARE(failures.size(), 1);
        for (const QString &line : failures)
            QVERIFY2(line.endsWith(QStringLiteral("\tLocked\tConnection to POP3 Server failed: The server refused "
                                                  "the log-in: -ERR [AUTH] Authentication failed.")),
                     qPrintable(line));
        QVERIFY(!check.out.join(QLatin1Char('\n')).contains(QStringLiteral("not-the-password")));
        QVERIFY(!check.err.contains(QStringLiteral("not-the-password")));
    }

    // A program folder copied or moved as a whole, its data-source files as they were written:
    // the run stores in the databases beside it, and a copy leaves the original's alone.
    void copiedOrMovedFolderChecksItsOwnDatabases_data()
    {
        // A copied folder has its original left in place; a moved folder is a copy with the
        // original deleted.
        QTest::addColumn<bool>("originalStays");
        QTest::newRow("copied") << true;
        QTest::newRow("moved") << false;
    }

    void copiedOrMovedFolderChecksItsOwnDatabases()
    {
        QFETCH(bool, originalStays);
        PreparedFolder f;
        f.addMailboxAccount(1, QStringLiteral("News"));
        QVERIFY(f.startServer());
        f.deliverBounces(QStringLiteral("News"), 2);
        QTemporaryDir elsewhere;
        // The target name holds a space, so the run must cope with it in the folder path.
        const QString target = elsewhere.filePath(QStringLiteral("Vandrel elsewhere"));
        // cp -a keeps the files as they are, including the data-source files written for the
        // original location.
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), f.folder.path(), target}), 0);
        if (!originalStays)
            QVERIFY(QDir(f.folder.path()).removeRecursively());

        CheckProcess check = f.check();
        check.start({target});
        QCOMPARE(check.finish(), kFinished);
        QVERIFY2(check.err.isEmpty(), qPrintable(check.err));
        QCOMPARE(f.messagesOnServer(QStringLiteral("News")), 0);
        // The path is built by hand because the target is not a TestProgramFolder. Both bounces
        // must be stored beside the copy.
        QCOMPARE(addressCount(target + QStringLiteral("/Account1.mdb")), 2);
        if (originalStays)
            QCOMPARE(addressCount(f.folder.file(QStringLiteral("Account1.mdb"))), 0);
    }

    // Counted by the older rules, read again precisely: the differences per account, written
    // only when confirmed, for one account or all.
    void recountPrintsAndWritesWhenConfirmed_data()
    {
        // Each "FOLDER" in the arguments is replaced with the folder's path before the run, so
        // rows can place the folder before or after the options.
        QTest::addColumn<QStringList>("arguments");   // FOLDER stands for the program folder
        QTest::addColumn<int>("exitCode");
        // Each line is checked by exact match against the trimmed output, not as a substring.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("classesAfter");   // of News, then Shop
        const QString folder = QStringLiteral("FOLDER");
        // Lines as read, without their indentation.
        const QString newsDifference = QStringLiteral("class   news-1@bounced.example  unknown -> hard, 1 -> 1 bounces");
        // Both addresses are "unknown" after the rules run. This is the state that every row which
        // writes nothing must leave behind.
        const QStringList before{"news-1@bounced.example unknown", "shop-1@bounced.example unknown"};
        QTest::newRow("not confirmed")
            << QStringList{"--recount", folder} << 5
            << QStringList{"News: 1 archived messages read again",
                           "0 added, 0 removed, 1 changed class, 0 changed count, 0 changed status", newsDifference,
                           "News: nothing was changed (--yes writes the changes)",
                           "Shop: nothing was changed (--yes writes the changes)"}
            << QString() << before;
        QTest::newRow("confirmed")
            << QStringList{"--recount", "--yes", folder} << 0
            << QStringList{newsDifference, "News: changes written", "Shop: changes written"} << QString()
            << QStringList{"news-1@bounced.example hard", "shop-1@bounced.example hard"};
        // The lowercase "shop" must select Shop, and only Shop's class changes; News stays
        // "unknown".
        QTest::newRow("one account")
            << QStringList{folder, "--recount", "--account", "shop", "-y"} << 0
            << QStringList{"Shop: 1 archived messages read again", "Shop: changes written"} << QString()
            << QStringList{"news-1@bounced.example unknown", "shop-1@bounced.example hard"};
        // Each refused command line must print nothing on standard output, end with kCannotOpen
        // and leave both accounts as they were.
        QTest::newRow("no such account")
            << QStringList{"--recount", "--account=Nobody", folder} << kCannotOpen << QStringList()
            << "there is no account \"Nobody\"" << before;
        QTest::newRow("unknown option")
            << QStringList{"--recount", "--all", folder} << kCannotOpen << QStringList()
            << "cannot use \"--all\"" << before;
        QTest::newRow("two folders")
            << QStringList{"--recount", folder, folder} << kCannotOpen << QStringList()
            << "Usage: vandrel-check --recount [--account NAME] [--yes] [FOLDER]" << before;
    }
    void recountPrintsAndWritesWhenConfirmed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        QFETCH(QString, error);
        QFETCH(QStringList, classesAfter);
        PreparedFolder f;
        // One bounce each for News (account 1) and Shop (account 2), counted by rules and then set
        // to precise reading.
        QVERIFY(countByRulesThenReadPrecisely(f, {QStringLiteral("News"), QStringLiteral("Shop")}));

        // replaceInStrings replaces the text inside each argument. Only arguments equal to
        // "FOLDER" contain it, so the others pass unchanged.
        arguments.replaceInStrings(QStringLiteral("FOLDER"), f.folder.path());
        CheckProcess recount = f.check();
        recount.start(arguments);
        QCOMPARE(recount.finish(), exitCode);
        for (const QString &line : lines)
            QVERIFY2(recount.out.contains(line), qPrintable(recount.out.join(QLatin1Char('\n'))));
        if (error.isEmpty())
            QVERIFY2(recount.err.isEmpty(), qPrintable(recount.err));
        else
            QVERIFY2(recount.err.contains(error), qPrintable(recount.err));
        // The two lists are joined News first, then Shop, which is the order of the classesAfter
        // column.
        QCOMPARE(storedClasses(1) + storedClasses(2), classesAfter);
    }

    // On a terminal the question is asked; only y writes.
    void recountAsksOnATerminal_data()
    {
        // Only "y" writes. An empty answer and "no" both leave the class "unknown" and end with
        // the same status as the unconfirmed row above.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("classAfter");
        QTest::newRow("y") << QByteArray("y\n") << 0 << "hard";
        QTest::newRow("enter") << QByteArray("\n") << 5 << "unknown";
        QTest::newRow("no") << QByteArray("no\n") << 5 << "unknown";
    }
    void recountAsksOnATerminal()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, exitCode);
        QFETCH(QString, classAfter);
        PreparedFolder f;
        QVERIFY(countByRulesThenReadPrecisely(f, {QStringLiteral("News")}));

        // script(1) gives the program a terminal and passes the answer on to it; the terminal
        // holds the answer until the question reads it.
        CheckProcess recount = f.check();
        // The child here is script, not vandrel-check. With -e, script ends with the inner
        // command's exit status, so finish() still reports vandrel-check's status. Its typescript
        // goes to /dev/null, and everything the program prints reaches this process through
        // script's own output.
        recount.process.start(QStringLiteral("script"),
                              {QStringLiteral("-qec"),
                               QStringLiteral("'%1' --recount '%2'").arg(program(), f.folder.path()),
                               QStringLiteral("/dev/null")});
        recount.process.write(answer);
        QCOMPARE(recount.finish(), exitCode);
        QVERIFY2(recount.out.join(QLatin1Char('\n')).contains(QStringLiteral("Write these changes? [y/N] ")),
                 qPrintable(recount.out.join(QLatin1Char('\n'))));
        QCOMPARE(storedClasses(1), QStringList{QStringLiteral("news-1@bounced.example ") + classAfter});
    }

    // Another program holds the account's database when the recount would write: the recount
    // waits up to BusyWaitSeconds, a SIGTERM ends the wait, and it writes once the holder lets go.
    void recountWaitsForAHeldDatabase_data()
    {
        // "nothing", "SIGTERM" or "release" selects what the test does once the recount reports
        // that it is waiting.
        QTest::addColumn<QString>("during");   // what happens once the recount says it waits
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");      // the end of the line naming the account
        QTest::addColumn<QString>("classAfter");
        const QString held = QStringLiteral(") is in use by another program");
        QTest::newRow("held beyond the wait")
            << "nothing" << kRecountDatabaseInUse << held + QStringLiteral(". Nothing was changed.") << "unknown";
        QTest::newRow("SIGTERM in the wait")
            << "SIGTERM" << kCancelled
            << held + QStringLiteral(", and the wait for it was cancelled. Nothing was changed.") << "unknown";
        QTest::newRow("released in the wait") << "release" << kFinished << QString() << "hard";
    }
    void recountWaitsForAHeldDatabase()
    {
        QFETCH(QString, during);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QString, classAfter);
        PreparedFolder f;
        QVERIFY(countByRulesThenReadPrecisely(f, {QStringLiteral("News")}));
        // Held beyond the wait, the wait is short (yet long enough for a second attempt on a busy
        // machine); otherwise the happening must end it, long before.
        f.folder.setInstallSetting(QStringLiteral("Database/BusyWaitSeconds"),
                                   during == QLatin1String("nothing") ? QStringLiteral("3") : QStringLiteral("60"));
        const QString database = f.folder.file(QStringLiteral("Account1.mdb"));
        HeldDatabase holder(database);
        // The exclusive lock keeps the recount from writing until the holder releases it or the
        // wait ends.
        QVERIFY2(holder.hold(HeldDatabase::Lock::Exclusive), qPrintable(holder.errorString()));

        CheckProcess recount = f.check();
        recount.start({QStringLiteral("--recount"), QStringLiteral("--yes"), f.folder.path()});
        // Blocking on this line ensures that the signal or release comes while the recount is
        // already waiting, not before it reaches the database. The line must name the database's
        // full path.
        QVERIFY(recount.waitForLine(QStringLiteral("News: The database of News (") + database
                                    + QStringLiteral(") is in use by another program. Waiting up to")));
        if (during == QLatin1String("SIGTERM"))
            ::kill(pid_t(recount.process.processId()), SIGTERM);
        else if (during == QLatin1String("release"))
            holder.release();
        QCOMPARE(recount.finish(), exitCode);
        if (said.isEmpty()) {
            QVERIFY2(recount.err.isEmpty(), qPrintable(recount.err));
            QVERIFY(recount.out.contains(QStringLiteral("News: changes written")));
        } else {
            // Standard error, trimmed, must be exactly this message: the program's name, the
            // account, the database path and the row's ending.
            QCOMPARE(recount.err.trimmed(), QStringLiteral("vandrel-check: News: The database of News (") + database + said);
            QVERIFY(!recount.out.contains(QStringLiteral("News: changes written")));
        }
        // The lock is released in every row before storedClasses reads the database.
        holder.release();
        QCOMPARE(storedClasses(1), QStringList{QStringLiteral("news-1@bounced.example ") + classAfter});
    }

    // The bounces of several weeks, counted by a real check: --removals prints what the rule's
    // table says, as text or CSV, for every account or one; the store is not changed.
    void removalsPrintTheAddressesToRemove()
    {
        PreparedFolder f;
        f.addMailboxAccount(1, QStringLiteral("News"));
        f.addMailboxAccount(2, QStringLiteral("Quiet"));
        QVERIFY(f.startServer());
        // The reports and the expected lines are both built from the current time, so the weeks
        // they span fall relative to when the test runs.
        const QList<QByteArray> reports = RemovalHistories::messages(QDateTime::currentDateTime());
        // All reports go to News's mailbox; Quiet gets none. Quiet must therefore list nothing
        // under --removals.
        QVERIFY(f.server.addMessages(reports, int(reports.size()), MailboxAccounts::login(QStringLiteral("News"))));
        RemovalHistories::protect({RemovalHistories::protectedDomain()});
        CheckProcess check = f.check();
        check.start({f.folder.path()});
        // The real check must finish first, so that --removals reads addresses counted by an
        // actual run.
        QCOMPARE(check.finish(), kFinished);
        const QStringList expected = RemovalHistories::expected(QDateTime::currentDateTime());
        const QStringList stored = f.storedAddresses(1);

        CheckProcess text = f.check();
        text.start({QStringLiteral("--removals"), f.folder.path()});
        QCOMPARE(text.finish(), 0);
        QVERIFY2(text.err.isEmpty(), qPrintable(text.err));
        QStringList lines;
        // Text output is one line per address, with the account name and a tab before each
        // expected line.
        for (const QString &line : expected)
            lines << QStringLiteral("News\t") + line;
        // In the order the addresses were stored.
        text.out.sort();
        QCOMPARE(text.out, lines);

        CheckProcess csv = f.check();
        csv.start({QStringLiteral("--removals"), QStringLiteral("--account"), QStringLiteral("news"),
                   QStringLiteral("--format=csv"), f.folder.path()});
        QCOMPARE(csv.finish(), 0);
        // In the CSV, a reason that contains a comma is quoted. For example, a reason "a, b"
        // becomes the field "\"a, b\"".
        QStringList rows{QStringLiteral("account,email,reason")};
        for (const QString &line : expected) {
            const QString reason = line.section(QLatin1Char('\t'), 1);
            rows << QStringLiteral("News,") + line.section(QLatin1Char('\t'), 0, 0) + QLatin1Char(',')
                    + (reason.contains(QLatin1Char(',')) ? QLatin1Char('"') + reason + QLatin1Char('"') : reason);
        }
        // The header is compared on its own because sorting the rows would move it.
        QCOMPARE(csv.out.value(0), rows.first());
        QStringList csvRows = csv.out.mid(1);
        csvRows.sort();
        QCOMPARE(csvRows, rows.mid(1));

        CheckProcess quiet = f.check();
        quiet.start({QStringLiteral("--removals"), QStringLiteral("--account=Quiet"), f.folder.path()});
        QCOMPARE(quiet.finish(), 0);
        QVERIFY(quiet.out.isEmpty());
        // The stored addresses are the same as right after the check, so none of the three
        // --removals runs changed the store.
        QCOMPARE(f.storedAddresses(1), stored);
    }

    void removalsRefuseAWrongCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown account") << QStringList{"--removals", "--account", "Nobody"}
                                         << "there is no account \"Nobody\".";
        QTest::newRow("unknown format") << QStringList{"--removals", "--format", "xml"} << "cannot use \"--format\"";
        QTest::newRow("format without a value") << QStringList{"--removals", "--format"} << "cannot use \"--format\"";
        // The "two folders" row passes its own folders "a" and "b". The refusal must name the
        // second one.
        QTest::newRow("two folders") << QStringList{"--removals", "a", "b"} << "cannot use \"b\"";
    }

    void removalsRefuseAWrongCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        PreparedFolder f;
        f.addMailboxAccount(1, QStringLiteral("News"));
        CheckProcess check = f.check();
        // Every other row gets the real folder appended, so only the wrong option makes it fail.
        // No server is started, so each refusal must come before any connection.
        if (!arguments.contains(QStringLiteral("a")))
            arguments << f.folder.path();
        check.start(arguments);
        QCOMPARE(check.finish(), kCannotOpen);
        QVERIFY2(check.err.contains(message), qPrintable(check.err));
        QVERIFY(check.out.isEmpty());
    }

    void sigtermCancelsTheRunWithoutLosingAnAddress()
    {
        // Enough messages that the run is still under way when the signal comes.
        constexpr int bounces = 5000;
        PreparedFolder f;
        f.addMailboxAccount(1, QStringLiteral("Big"));
        f.addMailboxAccount(2, QStringLiteral("Later"));
        QVERIFY(f.startServer());
        f.deliverBounces(QStringLiteral("Big"), bounces);
        f.deliverBounces(QStringLiteral("Later"), 1);

        CheckProcess check = f.check();
        check.start({f.folder.path()});
        // The signal comes once the first message is being checked, so the run is stopped in the
        // middle of an account.
        QVERIFY(check.waitForLine(QStringLiteral("\tChecking message 1 of")));
        ::kill(pid_t(check.process.processId()), SIGTERM);
        QCOMPARE(check.finish(), kCancelled);

        QVERIFY(check.out.last().endsWith(QStringLiteral("\t\tCancelled Checking Mail")));
        // The two spaces before the colon are part of the line as the program prints it.
        QCOMPARE(check.out.filter(QStringLiteral("Cancelled Checking  : Big")).size(), 1);
        // Some messages must still be on the server, which proves the run stopped before finishing
        // Big. nothingLost then checks account 1 and puts its reason in why on failure.
        QVERIFY(f.messagesOnServer(QStringLiteral("Big")) > 0);
        QString why;
        QVERIFY2(f.nothingLost(QStringLiteral("Big"), 1, &why), qPrintable(why));
        // Later was never reached: its message stays on the server and no output line names it.
        QCOMPARE(f.messagesOnServer(QStringLiteral("Later")), 1);
        QVERIFY(check.out.filter(QStringLiteral("Later")).isEmpty());
    }

    // SIGTERM while a server answers nothing: the run ends within seconds, not after the
    // server's time-out (30 s here), however long the server stays silent. The log-out, whose
    // answer the run waits for after a stop, has two seconds of its own.
    void sigtermEndsTheRunWhileTheServerIsSilent()
    {
        PreparedFolder f;
        FakePop3Server silent;
        // Both messages are served normally. Only QUIT gets no answer, so the silence the run
        // meets after the stop is in its log-out.
        silent.serveMailbox({bounceFor(QStringLiteral("first@bounced.example")),
                             bounceFor(QStringLiteral("second@bounced.example"))});
        silent.on("QUIT", "", FakePop3Server::After::Silence);
        silent.start();
        addTestAccount({1, QStringLiteral("Silent"), QStringLiteral("bounces@sender.example"), silent.host(),
                        QStringLiteral("silent"), QStringLiteral("pw")});
        // The time-out is 30 s, far above the 10 s limit checked below. Ending by the time-out
        // would therefore fail the test.
        setTestPop3Settings(silent.port(), 30);

        CheckProcess check = f.check();
        check.start({f.folder.path()});
        QVERIFY(check.waitForLine(QStringLiteral("\tChecking message 1 of 2")));
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(check.process.processId()), SIGTERM);
        QCOMPARE(check.finish(), kCancelled);
        // The time is measured from the signal to the child's exit; the elapsed milliseconds are
        // printed on failure.
        QVERIFY2(sinceSignal.elapsed() < 10000, qPrintable(QStringLiteral("%1 ms").arg(sinceSignal.elapsed())));
        QVERIFY(check.out.last().endsWith(QStringLiteral("\t\tCancelled Checking Mail")));
        QVERIFY(!silent.loggedOut());
    }

    // An account whose database another program holds for the whole run: its messages stay,
    // the run goes on with the next account, and the exit status says the run had errors.
    void heldAccountDatabaseEndsWithErrors()
    {
        PreparedFolder f;
        f.addMailboxAccount(1, QStringLiteral("Held"));
        f.addMailboxAccount(2, QStringLiteral("Free"));
        QVERIFY(f.startServer());
        f.deliverBounces(QStringLiteral("Held"), 2);
        f.deliverBounces(QStringLiteral("Free"), 1);
        // A one-second busy wait makes the run give up on Held quickly and go on to Free.
        f.folder.setInstallSetting(QStringLiteral("Database/BusyWaitSeconds"), QStringLiteral("1"));
        HeldDatabase holder(f.folder.file(QStringLiteral("Account1.mdb")));
        // The lock is held for the whole run, so Held's messages can never be stored.
        QVERIFY2(holder.hold(), qPrintable(holder.errorString()));

        CheckProcess check = f.check();
        check.start({f.folder.path()});
        QCOMPARE(check.finish(), kFinishedWithErrors);
        // As it happens, and again in the run's end.
        QCOMPARE(check.out.filter(QStringLiteral("is in use by another program; its messages stay on the server")).size(), 2);
        // The end-of-run line names Held exactly once. It is the same kind of line the exit status
        // test below looks for.
        QCOMPARE(check.out.filter(QStringLiteral("\tHeld\tAccount Held was not fully checked: its database (")).size(), 1);
        QVERIFY(check.out.last().endsWith(QStringLiteral("\t\tFinished Checking Mail with errors")));
        // Held's two messages stay on the server, while Free's one message was checked and
        // removed.
        QCOMPARE(f.messagesOnServer(QStringLiteral("Held")), 2);
        QCOMPARE(f.messagesOnServer(QStringLiteral("Free")), 0);
    }

    // An account that was not fully checked is for cron or a systemd timer to see: the run ends
    // "with errors", exit 4, and one line names the account and why, before the summaries and
    // the last line. The next account is checked all the same.
    void exitCodeTellsWhetherEveryAccountWasChecked_data()
    {
        // Each row breaks only account 1, "Broken"; account 2, "Good", must be fully checked in
        // every row.
        QTest::addColumn<QString>("fault");   // of account 1, "Broken"
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("why");     // how its line goes on; empty: no such line
        QTest::newRow("every account checked") << "none" << kFinished << QString();
        QTest::newRow("server lost mid-run") << "server lost" << kFinishedWithErrors
                                             << "the server or the network was lost: The session ended earlier: "
                                                "127.0.0.1 closed the connection; the messages not read stay on the server";
        QTest::newRow("certificate refused") << "certificate" << kFinishedWithErrors
                                             << "no log-in: The certificate of 127.0.0.1 was refused: ";
        QTest::newRow("STLS stripped") << "no STLS" << kFinishedWithErrors
                                       << "no log-in: The password was not sent: the account asks for secure "
                                          "authentication, and the server offers no TLS (STLS)";
        QTest::newRow("token endpoint dead") << "token endpoint" << kFinishedWithErrors
                                             << "no log-in: The sign-in server 127.0.0.1:";   // then its port
        QTest::newRow("needs a sign-in") << "sign-in" << kFinishedWithErrors << "it needs a new sign-in: The account needs a sign-in.";
    }

    void exitCodeTellsWhetherEveryAccountWasChecked()
    {
        QFETCH(QString, fault);
        QFETCH(int, exitCode);
        QFETCH(QString, why);
        PreparedFolder f;
        const QString broken = QStringLiteral("Broken");
        FakePop3Server lost;
        // Every helper server is declared in every row, but only the one the row's fault needs is
        // started.
        DovecotServer untrusted(DovecotServer::Tls::On);
        OAuthTestServer oauth;
        if (fault == QLatin1String("no STLS"))
            f.addMailboxAccount(1, broken, 1, QStringLiteral("MSN"));   // the server offers no STLS
        else
            f.addMailboxAccount(1, broken);
        f.addMailboxAccount(2, QStringLiteral("Good"));
        QVERIFY(f.startServer());
        f.deliverBounces(broken, 3);
        f.deliverBounces(QStringLiteral("Good"), 1);
        // The settings database is opened directly, as admin, so account 1 can be changed after
        // the accounts were written.
        QSqlDatabase settings = openFileDataSource(fileDsnConnectionString(programPath(QStringLiteral("Settings.dsn"))),
                                                   QStringLiteral("admin"), InstallSettings::databasePassword());
        // Only SeqNumber 1 changes, so Broken points at the row's server while Good stays on the
        // shared Dovecot.
        const auto brokenPort = [&settings](quint16 port) {
            executeStatement(settings, QStringLiteral("Update tblAccounts set Pop3Port = ? where SeqNumber = 1"), {int(port)});
        };
        if (fault == QLatin1String("server lost")) {
            // The connection drops in the middle of the second message; nothing answers a probe.
            lost.serveMailbox({bounceFor(QStringLiteral("lost-1@bounced.example")),
                               bounceFor(QStringLiteral("lost-2@bounced.example"))});
            // On "RETR 2" the fake server sends the start of a message and then closes the
            // connection.
            lost.on("RETR 2", "+OK\r\nFrom: MAILER-DAEMON@mx.bounced.example\r\n", FakePop3Server::After::Close);
            lost.start();
            brokenPort(lost.port());
            f.folder.setInstallSetting(QStringLiteral("Network/ReachabilityUrl"), QStringLiteral("http://127.0.0.2:1/"));
        } else if (fault == QLatin1String("certificate")) {
            // STLS offered, by a server whose certificate no CA this folder knows has signed.
            untrusted.addUser(MailboxAccounts::login(broken), QStringLiteral("mailbox-pw"));
            // The server is started with TLS on, and Broken's log-in is added to it. The refusal
            // must come from the certificate check, not from an unknown user.
            QVERIFY2(untrusted.start(), qPrintable(untrusted.errorString()));
            brokenPort(untrusted.port());
        } else if (fault == QLatin1String("token endpoint") || fault == QLatin1String("sign-in")) {
            QVERIFY2(oauth.start(), qPrintable(oauth.errorString()));
            // Broken is switched to OAuth2 sign-in with a custom provider, described as compact
            // JSON taken from the test server.
            QVERIFY(storeSignInMethod(settings, broken, SignInOAuth2, OAuthProviders::customId,
                                      QString::fromUtf8(QJsonDocument(oauth.customProvider()).toJson(QJsonDocument::Compact))));
            if (fault == QLatin1String("token endpoint")) {
                // For "token endpoint", a refresh token is stored and then the sign-in server is
                // stopped, so using the token reaches nothing. For "sign-in", no token is stored.
                storeSignIn(settings, 1, oauth.mint(MailboxAccounts::login(broken)).refreshToken,
                            MailboxAccounts::login(broken));
                oauth.stop();
            }
        }
        // The connection is closed before the child starts, so this process holds no settings
        // connection during the run.
        closeDatabase(settings);

        CheckProcess check = f.check();
        check.start({f.folder.path()});
        QCOMPARE(check.finish(), exitCode);
        // The fixed part " was not fully checked: " finds the line whatever its reason.
        const QStringList unchecked = check.out.filter(QStringLiteral(" was not fully checked: "));
        if (why.isEmpty()) {
            QVERIFY2(unchecked.isEmpty(), qPrintable(unchecked.join(QLatin1Char('\n'))));
            QVERIFY(check.out.last().endsWith(QStringLiteral("\t\tFinished Checking Mail")));
        } else {
            QCOMPARE(unchecked.size(), 1);
            const QString line = QStringLiteral("\tBroken\tAccount Broken was not fully checked: ") + why;
            QVERIFY2(unchecked[0].contains(line), qPrintable(unchecked[0]));
            QVERIFY(check.out.last().endsWith(QStringLiteral("\t\tFinished Checking Mail with errors")));
            // Before the summaries, which come just before the last line.
            QVERIFY(check.out.indexOf(unchecked[0]) < check.out.indexOf(QRegularExpression(QStringLiteral(".*\tSummary: .*"))));
        }
        // Good's message is removed in every row, showing that the run went on after Broken.
        QCOMPARE(f.messagesOnServer(QStringLiteral("Good")), 0);
        if (fault != QLatin1String("none") && fault != QLatin1String("server lost"))
            QCOMPARE(f.messagesOnServer(broken), 3);
    }

    // A reader that goes away (vandrel-check | head -1) ends neither the run nor its work.
    void closedOutputDoesNotStopTheRun()
    {
        PreparedFolder f;
        f.addMailboxAccount(1, QStringLiteral("News"));
        QVERIFY(f.startServer());
        f.deliverBounces(QStringLiteral("News"), 20);

        // The child's own environment, and the program and folder for the shell to run.
        CheckProcess check = f.check();
        // The CheckProcess's own process runs bash here, so it keeps the prepared configuration
        // folder and environment.
        QProcess &pipeline = check.process;
        QProcessEnvironment env = pipeline.processEnvironment();
        // The program and folder reach bash as environment variables, quoted where they expand, so
        // paths are never spliced into the command text.
        env.insert(QStringLiteral("VANDREL_CHECK"), program());
        env.insert(QStringLiteral("VANDREL_FOLDER"), f.folder.path());
        pipeline.setProcessEnvironment(env);
        // head -1 exits after the first line, closing the pipe's read end. PIPESTATUS[0] makes
        // bash exit with vandrel-check's status, not head's.
        pipeline.start(QStringLiteral("bash"),
                       {QStringLiteral("-c"),
                        QStringLiteral("\"$VANDREL_CHECK\" \"$VANDREL_FOLDER\" | head -1 >/dev/null; "
                                       "exit ${PIPESTATUS[0]}")});
        // All 20 messages are removed and stored even though nobody reads the output after the
        // first line.
        QCOMPARE(check.finish(), kFinished);
        QCOMPARE(f.messagesOnServer(QStringLiteral("News")), 0);
        QCOMPARE(f.storedAddresses(1).size(), 20);
    }

    void folderThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");   // part of what standard error says
        // Each row must end with kCannotOpen and print nothing on standard output; "said" is the
        // part that standard error must contain.
        QTest::newRow("no such folder") << QStringLiteral("missing folder") << QStringLiteral("no program folder");
        QTest::newRow("no settings database") << QStringLiteral("missing database")
                                              << QStringLiteral("cannot be read");
        QTest::newRow("settings database unreadable") << QStringLiteral("garbage database")
                                                      << QStringLiteral("cannot be read");
        QTest::newRow("two folders") << QStringLiteral("two arguments") << QStringLiteral("Usage:");
        QTest::newRow("folder name with a line break") << QStringLiteral("line break")
                                                       << QStringLiteral("its path holds a line break");
    }

    void folderThatCannotBeOpened()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        PreparedFolder f;
        QString folder = f.folder.path();
        // By default the folder itself is the only argument; each row changes this or the folder.
        QStringList arguments{folder};
        if (fault == QLatin1String("missing folder")) {
            arguments = {folder + QStringLiteral("/nowhere")};
        } else if (fault == QLatin1String("missing database")) {
            QVERIFY(QFile::remove(f.folder.file(QStringLiteral("SettingsDB.mdb"))));
        } else if (fault == QLatin1String("garbage database")) {
            QFile database(f.folder.file(QStringLiteral("SettingsDB.mdb")));
            QVERIFY(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // 4096 'x' bytes replace the settings database, so the file exists but cannot be read
            // as a database.
            database.write(QByteArray(4096, 'x'));
        } else if (fault == QLatin1String("line break")) {
            // A whole program folder, refused for its name alone.
            arguments = {folder + QStringLiteral("/two\nlines")};
            // The new folder gets copies of the four files taken from the working folder, so only
            // its name can be the reason for refusal.
            QVERIFY(QDir().mkpath(arguments.first()));
            for (const char *name : {"SettingsDB.mdb", "BounceDB.mdb", "Email.mdb", "vandrel.ini"})
                QVERIFY(QFile::copy(f.folder.file(QLatin1String(name)),
                                    arguments.first() + QLatin1Char('/') + QLatin1String(name)));
        } else {
            // "two arguments" passes the same folder twice.
            arguments << folder;
        }

        CheckProcess check = f.check();
        check.start(arguments);
        QCOMPARE(check.finish(), kCannotOpen);
        QVERIFY(check.out.isEmpty());
        QVERIFY2(check.err.contains(said), qPrintable(check.err));
    }

    void refusesWhileTheDesktopHoldsTheFolder()
    {
        // The desktop fixture brings its own program folder, which is why the mailbox setup is a
        // plain MailboxAccounts and not a PreparedFolder.
        DesktopFixture desktop;
        QTemporaryDir configHome;
        PasswordProtection::useKeyFile(configHome.filePath(QStringLiteral("Vandrel/password.key")));
        MailboxAccounts mail;
        mail.addMailboxAccount(1, QStringLiteral("News"));
        QVERIFY(mail.startServer());
        mail.deliverBounces(QStringLiteral("News"), 1);
        // The desktop starts after the bounce is delivered and before vandrel-check, so it already
        // holds the folder when the check starts.
        QVERIFY(desktop.start());

        CheckProcess check(configHome.path());
        check.start({desktop.folder.path()});
        // The refusal must name the folder's path. The bounce stays on the server, so nothing was
        // checked.
        QCOMPARE(check.finish(), kFolderInUse);
        QVERIFY(check.out.isEmpty());
        QVERIFY2(check.err.contains(desktop.folder.path()), qPrintable(check.err));
        QVERIFY2(check.err.contains(QStringLiteral("is checking the accounts of this program folder")),
                 qPrintable(check.err));
        QCOMPARE(mail.messagesOnServer(QStringLiteral("News")), 1);
    }

    // While vandrel-check runs on a folder, the desktop program on the same folder starts no run.
    void desktopStartsNoRunWhileItRuns()
    {
        DesktopFixture desktop;
        QTemporaryDir configHome;
        PasswordProtection::useKeyFile(configHome.filePath(QStringLiteral("Vandrel/password.key")));
        // A server that greets and then never answers keeps vandrel-check in its log-in.
        FakePop3Server silent;
        // The server greets and then never answers, so vandrel-check stays in its log-in. The 3
        // passed on below is the same setting the silent-server test above describes as the
        // server's time-out.
        silent.greet("+OK silent\r\n", FakePop3Server::After::Silence);
        silent.start();
        addTestAccount({1, QStringLiteral("Slow"), QStringLiteral("bounces@sender.example"), silent.host(),
                        QStringLiteral("slow"), QStringLiteral("pw")});
        setTestPop3Settings(silent.port(), 3);

        CheckProcess check(configHome.path());
        check.start({desktop.folder.path()});
        // Waiting for this line ensures vandrel-check holds the folder before the desktop program
        // starts.
        QVERIFY(check.waitForLine(QStringLiteral("Connecting to POP3 Server...:Slow")));

        QVERIFY(desktop.start());
        // The second action of "Toolbar1" is the run button.
        QAction *runButton = desktop.main()->findChild<QToolBar *>(QStringLiteral("Toolbar1"))->actions().at(1);
        runButton->trigger();
        QVERIFY2(desktop.main()->statusText().startsWith(QStringLiteral("vandrel-check (process ")),
                 qPrintable(desktop.main()->statusText()));
        // The button's data is still "run" and no check is running, so triggering it started
        // nothing. The status text names the vandrel-check process instead.
        QCOMPARE(runButton->data().toString(), QStringLiteral("run"));
        QVERIFY(!desktop.program.CheckingRunning());

        ::kill(pid_t(check.process.processId()), SIGTERM);
        QCOMPARE(check.finish(), kCancelled);
    }

private:
    // Created once for the whole case and handed to isolateUserFolders in initTestCase; removed
    // when the test object is destroyed.
    QTemporaryDir m_userFolders;
};

// The moc include is needed because TestVandrelCheck declares Q_OBJECT in this .cpp file.
QTEST_MAIN(TestVandrelCheck)
#include "tst_vandrelcheck.moc"

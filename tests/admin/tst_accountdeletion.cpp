/*
 * Tests the Delete Account command through the real main window in a DesktopFixture, with message
 * boxes answered from a queue. The cases are: the question asked from each tree node, having
 * nothing selected, the screen shown after the last account goes, closing an open list before its
 * files are removed, files already missing, a database held by another process, and deleting while
 * a check runs. Each test adds accounts with fixed sequence numbers, starts the program, queues
 * answers on run.seam and triggers mnuDeleteAccount. It then compares the messages shown, the
 * tree, the account count, the files left and the engine's cancel count.
 */
#include "tests/admin/AccountFiles.h"
#include "data/CDBConnection.h"
#include "tests/admin/AdminSuite.h"
#include "tests/desktop/DesktopFixture.h"
#include "data/ProgramFolder.h"
#include "admin/frmAdmin.h"
#include "kit/frmDisplay.h"
#include "accounts/frmLeftMenu.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Quotes, an ampersand and letters beyond ASCII test how a name is carried into question texts and
// tree captions.
const QString kFirst = QStringLiteral("Ärger & \"Söhne\"");
const QString kSecond = QStringLiteral("O'Neil  list ");   // the tree shows it trimmed
// The name as the tree and every question show it, without kSecond's trailing blank.
const QString kSecondShown = QStringLiteral("O'Neil  list");

// The two blanks after "delete" and the blank inside the opening quote are part of the expected
// text, because it is compared exactly.
QString rootQuestion(const QString &name)
{
    return QStringLiteral("Do you want to delete  account ' ") + name + QStringLiteral("' ?");
}

// The two lines are separated by a lone carriage return, as in the other message texts the seam
// records here.
QString subItemQuestion(const QString &name)
{
    return QStringLiteral("You cannot delete sub items in the account,\rDo you want to delete the entire account ' ")
        + name + QStringLiteral("' instead?");
}

// Triggering the action runs the command as a menu click would, without opening the menu.
void deleteFromMenu(DesktopFixture &run)
{
    run.main()->findChild<QAction *>(QStringLiteral("mnuDeleteAccount"))->trigger();
}

// Reads only top-level items, one per account, by their first column.
QStringList treeAccounts(DesktopFixture &run)
{
    QStringList names;
    const QTreeWidget *view = run.tree()->tviewFolder;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        names << view->topLevelItem(i)->text(0);
    return names;
}

// Gives an empty string when the status window does not exist or is hidden, so a test can check
// that it has closed.
QString statusWindowText()
{
    frmDisplay *status = runningProgram().statusWindow().form();
    return status && status->isVisible() ? status->lblMessage->text() : QString();
}

// Another program with the account database open inside a write transaction, as a check run of
// another process would have it.
class DatabaseHolder
{
public:
    // Starts the sqlite3 shell on the database, opens a write transaction and inserts a row so
    // that the file stays locked, then prints a marker. The loop waits up to 10 seconds for each
    // read until the marker arrives, so the lock is in place before the constructor returns. If
    // sqlite3 cannot start, the loop ends at once and isHolding reports false.
    explicit DatabaseHolder(const QString &path)
    {
        m_process.start(QStringLiteral("sqlite3"), {path});
        m_process.write("BEGIN IMMEDIATE;\nINSERT INTO tblLogFile (SeqNumber, LogLine) VALUES (1, 'held');\n"
                        ".print held\n");
        while (!m_process.readAllStandardOutput().contains("held") && m_process.waitForReadyRead(10000)) {
        }
    }
    // Closing standard input ends the shell without a COMMIT, so the open transaction is rolled
    // back and the lock released; the wait stops the next step from meeting the lock.
    ~DatabaseHolder()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }
    bool isHolding() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

} // namespace

// Derives from AdminSuite, so each test here keeps its per-user folders in the suite's temporary
// folder.
class TestAccountDeletion : public AdminSuite
{
    Q_OBJECT

private slots:
    // With no accounts nothing can be selected, so the command must neither ask nor leave the help
    // screen.
    void withoutAccountsNothingHappens()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        deleteFromMenu(run);
        QVERIFY(run.seam.shown.isEmpty());
        QCOMPARE(screens().CurrentScreen(), ScreenHelp);
    }

    // The rows cover the account node and each of its three children. A child node asks the longer
    // sub-item question but still deletes the whole account on Yes. Every question quotes the
    // trimmed name.
    void deletingAskedFromEveryNode_data()
    {
        QTest::addColumn<QString>("child");
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("account, Yes") << QString() << MsgAnswer::Yes << rootQuestion(kSecondShown) << true;
        QTest::newRow("account, No") << QString() << MsgAnswer::No << rootQuestion(kSecondShown) << false;
        for (const QString &child : {QStringLiteral("Log File"), QStringLiteral("Mail Server"),
                                     QStringLiteral("Export Bounced")}) {
            QTest::addRow("%s, Yes", qPrintable(child)) << child << MsgAnswer::Yes << subItemQuestion(kSecondShown)
                                                       << true;
        }
        QTest::newRow("Log File, No") << QStringLiteral("Log File") << MsgAnswer::No
                                      << subItemQuestion(kSecondShown) << false;
    }

    // Account 3 is added first and stays untouched in every row, so the test also checks that only
    // account 7's files are removed.
    void deletingAskedFromEveryNode()
    {
        QFETCH(QString, child);
        QFETCH(MsgAnswer, answer);
        QFETCH(QString, question);
        QFETCH(bool, deleted);
        DesktopFixture run;
        run.addAccount(3, kFirst);
        run.addAccount(7, kSecond);
        QVERIFY(run.start());
        run.clickNode(run.node(kSecondShown, child));
        // The answer is queued before the command runs, because the question is answered from this
        // queue while the command runs.
        run.seam.answers.enqueue(answer);
        deleteFromMenu(run);

        QCOMPARE(run.seam.texts(), QStringList{question});
        QCOMPARE(run.seam.shown.first().icon, MsgIcon::Question);
        // No as the default answer means that pressing Enter keeps the account.
        QCOMPARE(run.seam.questionDefaults(), QList<MsgAnswer>{MsgAnswer::No});
        const QStringList remaining = deleted ? QStringList{kFirst} : QStringList{kFirst, kSecondShown};
        QCOMPARE(treeAccounts(run), remaining);
        QCOMPARE(run.accountCount(), remaining.size());
        const QStringList files{QStringLiteral("Account7.mdb"), QStringLiteral("DSN7.dsn")};
        QCOMPARE(accountFiles(7), deleted ? QStringList() : files);
        QCOMPARE(accountFiles(3), (QStringList{QStringLiteral("Account3.mdb"), QStringLiteral("DSN3.dsn")}));
        // Every deletion asks a running check to stop, also when none runs.
        QCOMPARE(run.engine->cancels, deleted ? 1 : 0);
    }

    // "Delete Account" is offered while an account is selected, and only then.
    void noSelectedNode()
    {
        DesktopFixture run;
        run.addAccount(3, kFirst);
        QVERIFY(run.start());
        QAction *command = run.main()->findChild<QAction *>(QStringLiteral("mnuDeleteAccount"));
        QVERIFY(command->isEnabled());
        // Clearing the current item must disable both the main menu's command and the tree's
        // context-menu command.
        run.tree()->tviewFolder->setCurrentItem(nullptr);
        QVERIFY(!command->isEnabled());
        QVERIFY(!run.tree()->mnuTreeDeleteAccount->isEnabled());
        // Reached without the menu (a deletion that waited for a check), it still says why not.
        run.tree()->DeleteSelectedAccount();
        QCOMPARE(run.seam.texts(), QStringList{QStringLiteral("Please select an Account for Deletion!")});
        QCOMPARE(run.accountCount(), 1);

        // The last account deleted, nothing is left to delete.
        run.tree()->tviewFolder->setCurrentItem(run.node(kFirst));
        // Selecting the account enables the command again; once the last account is deleted, it
        // stays disabled.
        QVERIFY(command->isEnabled());
        run.seam.answers.enqueue(MsgAnswer::Yes);
        deleteFromMenu(run);
        QCOMPARE(run.accountCount(), 0);
        QVERIFY(!command->isEnabled());
    }

    // After the last account goes, the admin screen is destroyed rather than hidden, the help
    // screen is shown, and the display connection is closed.
    void deletingTheOnlyAccountShowsHelp()
    {
        DesktopFixture run;
        run.addAccount(3, kFirst);
        QVERIFY(run.start());
        run.seam.answers.enqueue(MsgAnswer::Yes);
        deleteFromMenu(run);
        QCOMPARE(run.tree()->tviewFolder->topLevelItemCount(), 0);
        QCOMPARE(screens().CurrentScreen(), ScreenHelp);
        QVERIFY(!screens().screen(ScreenAdmin));
        QVERIFY(screens().screen(ScreenHelp)->isVisible());
        QCOMPARE(accountFiles(3), QStringList());
        QVERIFY(!DisplayConnection().isOpen());
        QCOMPARE(run.seam.texts(), QStringList{rootQuestion(kFirst)});
    }

    // The list and the display connection are closed before the file goes, and the next
    // account's screen starts afresh.
    void deletingTheAccountWhoseListIsOpen()
    {
        // Account 7 gets five addresses and one real-time line, so when deletion starts the admin
        // screen has an open recordset and a display connection on DSN7.dsn.
        DesktopFixture run;
        run.addAccount(3, kFirst);
        run.addAccount(7, kSecond);
        addAddresses(7, kSecondShown, numberedAddresses(5));
        QVERIFY(run.start());
        run.clickNode(run.node(kSecondShown));
        frmAdmin *before = screens().screenAs<frmAdmin>(ScreenAdmin);
        before->DisplayChangingLog(QStringLiteral("a line of the run"), 0);
        QVERIFY(before->DisplayRecordsetOpen);
        QCOMPARE(before->txtTotalEmails->text(), QStringLiteral("5"));
        QCOMPARE(DisplayConnection().strConnDSN, QStringLiteral("DSN7.dsn"));

        run.seam.answers.enqueue(MsgAnswer::Yes);
        deleteFromMenu(run);
        QCOMPARE(run.seam.texts(), QStringList{rootQuestion(kSecondShown)});
        QCOMPARE(accountFiles(7), QStringList());
        // The -wal side file must be gone as well; SQLite keeps it while a connection to the
        // database stays open.
        QVERIFY(!QFileInfo::exists(programPath(QStringLiteral("Account7.mdb-wal"))));
        QCOMPARE(accountFiles(3), (QStringList{QStringLiteral("Account3.mdb"), QStringLiteral("DSN3.dsn")}));

        // A new frmAdmin object replaces the old one. It is filled for account 3 with a total of 0
        // and an empty real-time log, and the tree's selection moves to that account.
        frmAdmin *after = screens().screenAs<frmAdmin>(ScreenAdmin);
        QVERIFY(after && after != before);
        QCOMPARE(after->txtAccount->text(), kFirst);
        QCOMPARE(after->txtTotalEmails->text(), QStringLiteral("0"));
        QCOMPARE(after->LogListView->topLevelItemCount(), 0);
        QCOMPARE(DisplayConnection().strConnDSN, QStringLiteral("DSN3.dsn"));
        QCOMPARE(runningProgram().tree()->SelectedAccountName, kFirst);
    }

    // Each row removes one of account 7's two files before the start, so the deletion meets a file
    // that is already gone.
    void missingFilesAreNoError_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("data source") << QStringLiteral("DSN7.dsn");
        QTest::newRow("database") << QStringLiteral("Account7.mdb");
    }

    void missingFilesAreNoError()
    {
        QFETCH(QString, missing);
        DesktopFixture run;
        run.addAccount(3, kFirst);
        run.addAccount(7, kSecond);
        // Checking the removal proves that the file existed, so the test really starts from its
        // absence.
        QVERIFY(QFile::remove(run.folder.file(missing)));
        QVERIFY(run.start());
        run.tree()->tviewFolder->setCurrentItem(run.node(kSecondShown));
        run.seam.answers.enqueue(MsgAnswer::Yes);
        deleteFromMenu(run);
        QCOMPARE(run.seam.texts(), QStringList{rootQuestion(kSecondShown)});
        QCOMPARE(accountFiles(7), QStringList());
        QCOMPARE(run.accountCount(), 1);
    }

    // A database another program holds is not pulled away from under it: the row goes, the
    // file stays, and both messages name what happened.
    void aHeldDatabaseIsReported()
    {
        DesktopFixture run;
        run.addAccount(3, kFirst);
        run.addAccount(7, kSecond);
        QVERIFY(run.start());
        DatabaseHolder holder(run.folder.file(QStringLiteral("Account7.mdb")));
        // Stops the test if sqlite3 could not be started, since everything after this depends on
        // the lock.
        QVERIFY(holder.isHolding());
        run.tree()->tviewFolder->setCurrentItem(run.node(kSecondShown));
        run.seam.answers.enqueue(MsgAnswer::Yes);
        deleteFromMenu(run);

        // The question, then one box: the error report, a blank line, what it means.
        QCOMPARE(run.seam.shown.size(), 2);
        const auto &report = run.seam.shown[1];
        QCOMPARE(report.kind, MsgKind::RuntimeError);
        QCOMPARE(report.icon, MsgIcon::Information);
        // The report and its meaning are split at the blank line, which the text writes as two
        // carriage returns.
        const QStringList parts = report.text.split(QStringLiteral("\r\r"));
        QCOMPARE(parts.size(), 2);
        QVERIFY2(parts[0].contains(QStringLiteral("Account7.mdb")), qPrintable(report.text));
        // The first part ends with the routine's name after a carriage return.
        QVERIFY(parts[0].endsWith(QStringLiteral("\rError in DeleteMDBAndDSN")));
        // The two blanks between "the" and "files" are part of the expected text.
        QCOMPARE(parts[1], QStringLiteral("System could not remove some of the  files of Account: ") + kSecondShown);
        // The account's row and its tree entry go even though both of account 7's files stay, and
        // the display connection moves to account 3.
        QCOMPARE(run.accountCount(), 1);
        QCOMPARE(treeAccounts(run), QStringList{kFirst});
        QCOMPARE(accountFiles(7), (QStringList{QStringLiteral("Account7.mdb"), QStringLiteral("DSN7.dsn")}));
        QCOMPARE(accountFiles(3), (QStringList{QStringLiteral("Account3.mdb"), QStringLiteral("DSN3.dsn")}));
        QCOMPARE(DisplayConnection().strConnDSN, QStringLiteral("DSN3.dsn"));
    }

    // Each row's answer is to the deletion's own question, asked once the check has ended; the
    // stop question is answered Yes in both rows.
    void deletingDuringACheck_data()
    {
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("then Yes") << MsgAnswer::Yes << true;
        QTest::newRow("then No") << MsgAnswer::No << false;
    }

    // The deletion waits in the shut-down timer until the check has ended, with the tree
    // disabled, then asks as usual.
    void deletingDuringACheck()
    {
        QFETCH(MsgAnswer, answer);
        QFETCH(bool, deleted);
        DesktopFixture run;
        run.addAccount(3, kFirst);
        run.addAccount(7, kSecond);
        QVERIFY(run.start());
        // Starting on the Log File child means that the deferred deletion later asks the sub-item
        // question.
        run.clickNode(run.node(kSecondShown, QStringLiteral("Log File")));
        // Marks the check run as running, so the command takes the waiting path instead of asking
        // at once.
        runningProgram().checkRun()->setCheckingRunning(true);
        run.seam.answers.enqueue(MsgAnswer::Yes);
        deleteFromMenu(run);

        const QString stopQuestion = QStringLiteral("System is currently checking bounced mails\r"
                                                    "Do you want to stop checking mails and delete account?");
        QCOMPARE(run.seam.texts(), QStringList{stopQuestion});
        QCOMPARE(run.engine->cancels, 1);
        // PendingAction "DELETE" and the active shut-down timer hold the deferred deletion until a
        // tick finds the check ended.
        QCOMPARE(run.main()->PendingAction, QStringLiteral("DELETE"));
        QVERIFY(run.main()->tmrShutDown->isActive());
        QVERIFY(!run.tree()->isEnabled());
        QCOMPARE(statusWindowText(), QStringLiteral("Please wait.."));

        // Still checking: the tick waits.
        run.main()->tmrShutDown_Timer();
        QCOMPARE(run.seam.shown.size(), 1);
        QVERIFY(run.main()->tmrShutDown->isActive());
        QCOMPARE(run.accountCount(), 2);

        // Once the check has stopped, the next tick asks the deletion's question, acts on the
        // answer, stops the timer, enables the tree again and hides the status window.
        runningProgram().checkRun()->setCheckingRunning(false);
        run.seam.answers.enqueue(answer);
        run.main()->tmrShutDown_Timer();
        QCOMPARE(run.seam.texts(), (QStringList{stopQuestion, subItemQuestion(kSecondShown)}));
        // Stopping the check deletes nothing; the deletion's own question defaults to No.
        QCOMPARE(run.seam.questionDefaults(), (QList<MsgAnswer>{MsgAnswer::Yes, MsgAnswer::No}));
        QCOMPARE(run.accountCount(), deleted ? 1 : 2);
        QCOMPARE(accountFiles(7).isEmpty(), deleted);
        QVERIFY(!run.main()->tmrShutDown->isActive());
        QVERIFY(run.tree()->isEnabled());
        QCOMPARE(statusWindowText(), QString());
    }

    // Answering No to stopping the check shows a refusal with an information icon, cancels nothing
    // and leaves no deletion pending.
    void refusedDuringACheck()
    {
        DesktopFixture run;
        run.addAccount(3, kFirst);
        QVERIFY(run.start());
        runningProgram().checkRun()->setCheckingRunning(true);
        run.seam.answers.enqueue(MsgAnswer::No);
        deleteFromMenu(run);
        QCOMPARE(run.seam.texts(),
                 (QStringList{QStringLiteral("System is currently checking bounced mails\r"
                                             "Do you want to stop checking mails and delete account?"),
                              QStringLiteral("Accounts cannot be deleted while checking mails")}));
        QCOMPARE(run.seam.shown[1].icon, MsgIcon::Information);
        QCOMPARE(run.engine->cancels, 0);
        QVERIFY(!run.main()->tmrShutDown->isActive());
        QVERIFY(run.tree()->isEnabled());
        QCOMPARE(run.accountCount(), 1);
    }

};

QTEST_MAIN(TestAccountDeletion)
#include "tst_accountdeletion.moc"

// Check runs in the desktop program: the toolbar, interval checking, the shut-down timer and the
// folder shared with vandrel-check, with the real engine module against a real Dovecot.
#include "checking/CheckRunController.h"
#include "checking/CheckRunController.h"
#include "tests/checking/CheckRunFixture.h"
#include "tests/desktop/DesktopFixture.h"
#include "kit/Icons.h"
#include "tests/checking/MailboxAccounts.h"
#include "tests/checking/RemovalHistories.h"
#include "admin/ExportBouncedFrame.h"
#include "admin/frmAdmin.h"
#include "admin/frmRecount.h"
#include "kit/frmDisplay.h"
#include "accounts/frmLeftMenu.h"
#include "shell/TrayPresence.h"
#include "shell/frmMain.h"
#include "checking/frmMessage.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <optional>

using RunEnd = CheckRunController::RunEnd;

namespace {

// Colour values that the checks on lines compare against: the finish and cancel lines use Red, and
// the interval's opening line uses Blue.
constexpr qint32 Red = 255;
constexpr qint32 Blue = 16711680;

// One line the run showed, with the status bar text taken at the moment the line arrived.
struct Line
{
    QString text;
    qint32 colour;
    QString statusText;   // the status bar when the line came
};

// The desktop program on a folder whose accounts live on a real Dovecot.
class DesktopRun
{
public:
    // useRealEngine() is called in the constructor, so it comes before anything start() loads.
    DesktopRun() { useRealEngine(); }

    bool start()
    {
        // The server must start before the desktop. If either fails, no handler is connected and
        // the caller's QVERIFY fails.
        if (!mail.startServer() || !desktop.start())
            return false;
        // Each line is appended to `lines` before onLine runs, so a handler already finds its own
        // line recorded. Handlers run from inside the run, which is how the tests act in the
        // middle of a check.
        QObject::connect(&run(), &CheckRunController::lineShown, [this](const QString &text, qint32 colour) {
            lines.append({text, colour, main()->statusText()});
            if (onLine)
                onLine(text);
        });
        return true;
    }

    frmMain *main() const { return desktop.main(); }
    CheckRunController &run() const { return *runningProgram().checkRun(); }
    // Both buttons are taken by their position among Toolbar1's actions: stop at 0, run at 1.
    QAction *stopButton() const { return toolbar()->actions().at(0); }
    QAction *runButton() const { return toolbar()->actions().at(1); }
    QString currentChecking() const
    {
        auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
        // Empty when screenAs yields no admin screen, so a check made off that screen reads as
        // nothing being checked.
        return admin ? admin->findChild<QLineEdit *>(QStringLiteral("txtCurrentChecking"))->text() : QString();
    }

    // Waits for the end of the run under way (started by the caller).
    RunEnd waitForEnd(QSignalSpy &ended) const
    {
        // Waits only if no end is recorded yet, for at most 120 seconds. A run that never ends
        // comes back as FolderBusy, so a test that expects Finished fails instead of hanging.
        if (ended.isEmpty())
            ended.wait(120000);
        return ended.isEmpty() ? RunEnd::FolderBusy : ended.first().first().value<RunEnd>();
    }

    int countLines(const QString &prefix) const
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const Line &l) { return l.text.startsWith(prefix); }));
    }

    DesktopFixture desktop;
    MailboxAccounts mail;
    QList<Line> lines;
    std::function<void(const QString &)> onLine;

private:
    QToolBar *toolbar() const { return main()->findChild<QToolBar *>(QStringLiteral("Toolbar1")); }
};

bool sameImage(const QIcon &a, const QIcon &b)
{
    // Icons are compared through their 24x24 renderings, since QIcon has no equality operator.
    return a.pixmap(24, 24).toImage() == b.pixmap(24, 24).toImage();
}

} // namespace

// The account tree's context menu over `account`, as a right click opens it.
QMenu *openTreeMenu(DesktopRun &d, const QString &account)
{
    frmLeftMenu *tree = d.desktop.tree();
    QTreeWidget *view = tree->tviewFolder;
    // A real QContextMenuEvent at the centre of the node is sent to the viewport, so the tree's
    // own handler builds the menu. The menu is then found by its object name.
    const QPoint at = view->visualItemRect(d.desktop.node(account)).center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &request);
    return tree->findChild<QMenu *>(QStringLiteral("mnuTreeContext"));
}

class TestCheckDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // User folders are redirected once for all tests, into a temporary directory that lives as
        // long as the test object.
        DesktopFixture::isolateUserFolders(m_userFolders.path());
    }

    void runButtonChecksEveryAccountAndReturnsToIdle()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        d.mail.addMailboxAccount(2, QStringLiteral("Shop"));
        d.mail.deliverBounces(QStringLiteral("News"), 2);
        d.mail.deliverBounces(QStringLiteral("Shop"), 1);
        QVERIFY(d.start());
        QCOMPARE(screens().CurrentScreen(), ScreenAdmin);

        struct During
        {
            QString key, caption, tooltip, status, checking;
            bool pressed = false, image2 = false, pressedAfterClick = false;
        } during;
        bool seen = false;
        // By the second line of the account its name is in the "currently checking" box.
        d.onLine = [&](const QString &text) {
            // Only the first matching line is acted on. "Checking message 2 of" can only come from
            // News, the one account with two bounces.
            if (seen || !text.startsWith(QStringLiteral("Checking message 2 of")))
                return;
            seen = true;
            QAction *button = d.runButton();
            during = {button->data().toString(), button->text(), button->toolTip(), d.main()->statusText(),
                      d.currentChecking(), button->isChecked(),
                      sameImage(button->icon(), Icons::toolbarImage(2))};
            // A click on the pressed button leaves it pressed and starts nothing.
            button->trigger();
            // Read right after the click, while the run is still under way.
            during.pressedAfterClick = button->isChecked();
        };

        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        d.runButton()->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);

        QVERIFY(seen);
        QCOMPARE(during.key, QStringLiteral("Running"));
        QCOMPARE(during.caption, QStringLiteral("Checking Mail "));
        QCOMPARE(during.tooltip, QStringLiteral("Running "));
        QCOMPARE(during.status, QStringLiteral("Checking Mail"));
        QCOMPARE(during.checking, QStringLiteral("News"));
        QVERIFY(during.pressed);
        QVERIFY(during.image2);
        QVERIFY(during.pressedAfterClick);
        // Exactly one connect line for News: the run checks each account once.
        QCOMPARE(d.countLines(QStringLiteral("Connecting to POP3 Server...:News")), 1);

        QAction *button = d.runButton();
        QCOMPARE(button->data().toString(), QStringLiteral("run"));
        QCOMPARE(button->text(), QStringLiteral("Run Check Mail "));
        QCOMPARE(button->toolTip(), QStringLiteral("Running "));
        QVERIFY(!button->isChecked());
        QVERIFY(sameImage(button->icon(), Icons::toolbarImage(4)));
        // At the end, both the status bar and the "currently checking" box are cleared.
        QCOMPARE(d.main()->statusText(), QString());
        QCOMPARE(d.currentChecking(), QString());
        QCOMPARE(d.lines.last().text, QStringLiteral("Finished Checking Mail"));
        QCOMPARE(d.lines.last().colour, Red);
        QVERIFY(!runningProgram().CheckingRunning());
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("News")), 0);
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("Shop")), 0);
        // No message box was shown at any point of the run.
        QVERIFY(d.desktop.seam.shown.isEmpty());
    }

    // "Run check of this account" in the tree's menu checks that account alone, switched on or
    // not; while it runs the command is disabled.
    void runCheckOfThisAccountFromTheTree()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        // Both accounts get mail, so which mailbox ends up empty shows which account the command
        // checked.
        d.mail.addMailboxAccount(2, QStringLiteral("Paused"), 0);
        d.mail.deliverBounces(QStringLiteral("News"), 1);
        d.mail.deliverBounces(QStringLiteral("Paused"), 2);
        QVERIFY(d.start());
        frmLeftMenu *tree = d.desktop.tree();
        d.desktop.clickNode(d.desktop.node(QStringLiteral("Paused")));
        const QPoint at = tree->tviewFolder->visualItemRect(d.desktop.node(QStringLiteral("Paused"))).center();
        // The context-menu handler is called directly, with the node already selected, so it sets
        // the command's enabled state for that node.
        QVERIFY(tree->tviewFolder_ContextMenu(at));
        QVERIFY(tree->mnuTreeCheckAccount->isEnabled());

        std::optional<bool> enabledDuring;
        QString buttonDuring;
        d.onLine = [&](const QString &text) {
            if (enabledDuring || !text.startsWith(QStringLiteral("Checking message 1 of")))
                return;
            // The menu is reopened during the run to refresh the command's state, then closed at
            // once so the run continues without it.
            QMenu *menu = tree->tviewFolder_ContextMenu(at);
            enabledDuring = tree->mnuTreeCheckAccount->isEnabled();
            menu->close();
            buttonDuring = d.runButton()->data().toString();
        };
        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        tree->mnuTreeCheckAccount->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);

        QCOMPARE(enabledDuring, std::optional<bool>(false));
        QCOMPARE(buttonDuring, QStringLiteral("Running"));
        QCOMPARE(d.runButton()->data().toString(), QStringLiteral("run"));
        // Only Paused was emptied; News still holds its one bounce.
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("Paused")), 0);
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("News")), 1);
        QCOMPARE(d.lines.last().text, QStringLiteral("Finished Checking Mail"));
        QVERIFY(d.desktop.seam.shown.isEmpty());
    }

    // Chosen with the mouse in the real menu, the check starts once the menu has finished with
    // the click: the run lets events run, and the menu deletes itself on close.
    void runCheckOfThisAccountThroughTheMenu()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        d.mail.deliverBounces(QStringLiteral("News"), 2);
        QVERIFY(d.start());
        frmLeftMenu *tree = d.desktop.tree();
        // QPointer, because the menu deletes itself once it has closed.
        QPointer<QMenu> menu = openTreeMenu(d, QStringLiteral("News"));
        QVERIFY(menu && menu->isVisible());

        bool clickHandled = false;
        std::optional<bool> clickHandledAtFirstLine;
        // Records, at the first line of the run, whether mouseClick had already returned. A run
        // started within the click would see false.
        d.onLine = [&](const QString &) {
            if (!clickHandledAtFirstLine)
                clickHandledAtFirstLine = clickHandled;
        };
        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(tree->mnuTreeCheckAccount).center());
        clickHandled = true;
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);

        QCOMPARE(clickHandledAtFirstLine, std::optional<bool>(true));
        QCOMPARE(d.lines.last().text, QStringLiteral("Finished Checking Mail"));
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("News")), 0);
        // Posted deferred deletions are run so that the menu's self-deletion becomes visible
        // through the QPointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(menu.isNull());
        QVERIFY(d.main()->isVisible());
        QVERIFY(d.desktop.seam.shown.isEmpty());
    }

    // Chosen with the mouse in the real menu, the recount's window opens once the menu has
    // finished with the click, and closing it leaves the program running.
    void recountThroughTheMenu()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        d.mail.deliverBounces(QStringLiteral("News"), 2);
        QVERIFY(d.start());
        frmLeftMenu *tree = d.desktop.tree();
        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        // A check of News runs to its end before the menu is opened.
        tree->mnuTreeCheckAccount->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);
        QPointer<QMenu> menu = openTreeMenu(d, QStringLiteral("News"));
        QVERIFY(menu && menu->isVisible());

        // The window's own loop runs this once it shows what the archive holds.
        QPointer<QWidget> window;
        bool shown = false;
        bool menuGoneWhenShown = false;
        // A zero-interval timer fires from inside whatever event loop is running, including the
        // modal window's own loop. It waits for a modal frmRecount, notes whether the menu was
        // already gone, and closes the window with Escape.
        QTimer closer;
        closer.setInterval(0);
        connect(&closer, &QTimer::timeout, this, [&] {
            auto *modal = d.main()->findChild<frmRecount *>();
            if (!modal || !modal->isModal())
                return;
            window = modal;
            shown = true;
            menuGoneWhenShown = !menu || !menu->isVisible();
            closer.stop();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        closer.start();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(tree->mnuTreeRecountAccount).center());
        // QTRY_VERIFY keeps events running until the window has been seen and closed.
        QTRY_VERIFY(shown);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(menuGoneWhenShown);
        QVERIFY(window.isNull());
        QVERIFY(menu.isNull());
        QVERIFY(d.main()->isVisible());
        // On failure, shows every message box text, joined by '|'.
        QVERIFY2(d.desktop.seam.shown.isEmpty(), qPrintable(d.desktop.seam.texts().join(QLatin1Char('|'))));
    }

    // "Recognise archived messages again" waits for a check of the account to end, and says so.
    void recountWaitsForTheCheck()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        d.mail.deliverBounces(QStringLiteral("News"), 1);
        QVERIFY(d.start());
        frmLeftMenu *tree = d.desktop.tree();
        d.desktop.clickNode(d.desktop.node(QStringLiteral("News")));
        const QPoint at = tree->tviewFolder->visualItemRect(d.desktop.node(QStringLiteral("News"))).center();
        bool triggered = false;
        // The recount is triggered from inside the run, at its first message line, while the check
        // of News is still under way.
        d.onLine = [&](const QString &text) {
            if (triggered || !text.startsWith(QStringLiteral("Checking message 1 of")))
                return;
            triggered = true;
            QMenu *menu = tree->tviewFolder_ContextMenu(at);
            QVERIFY(tree->mnuTreeRecountAccount->isEnabled());
            menu->close();
            tree->mnuTreeRecountAccount->trigger();
        };
        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        tree->mnuTreeCheckAccount->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);

        QVERIFY(triggered);
        // The only message box is the notice to try again later; no recount window opens.
        QCOMPARE(d.desktop.seam.texts(),
                 QStringList{"Mail is being checked. Recognise the archived messages of News again when the check "
                             "has ended."});
        // No modal window is left open after the run.
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A check started by the interval tells in the tray what it stored; none without a tray.
    void automaticCheckNotifiesWhatItStored_data()
    {
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }

    void automaticCheckNotifiesWhatItStored()
    {
        QFETCH(bool, trayAvailable);
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        d.mail.addMailboxAccount(2, QStringLiteral("Shop"));
        d.mail.deliverBounces(QStringLiteral("News"), 2);
        d.mail.deliverBounces(QStringLiteral("Shop"), 1);
        // With CheckMail at 1, the first Timer1_Timer tick already starts the run, as with the
        // one-minute row of intervalCountdownStartsChecks.
        d.desktop.setSettings(QStringLiteral("Active = 1, CheckMail = 1"));
        // The tray's availability is injected, so both rows run on any desktop.
        d.desktop.program.setTrayAvailability([trayAvailable] { return trayAvailable; });
        QVERIFY(d.start());
        frmMain *main = d.main();
        QCOMPARE(main->tray()->iconShown(), trayAvailable);
        QSignalSpy notified(main->tray(), &TrayPresence::notified);

        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        main->Timer1_Timer();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("News")), 0);
        if (!trayAvailable) {
            QVERIFY(notified.isEmpty());
            return;
        }
        QCOMPARE(notified.size(), 1);
        // Argument 1 of the signal is the message text. The 3 is the sum of the 2 bounces for News
        // and the 1 for Shop.
        QCOMPARE(notified.first().at(1).toString(),
                 QStringLiteral("The automatic check stored 3 bounced addresses: 2 for News, 1 for Shop."));

        // A check the user started tells nothing there.
        d.mail.deliverBounces(QStringLiteral("News"), 1, 3);
        ended.clear();
        d.runButton()->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);
        QCOMPARE(notified.size(), 1);
    }

    // The address list of the account shown follows a run without "Refresh", keeping its search.
    void addressListFollowsARun()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        d.mail.addMailboxAccount(2, QStringLiteral("Shop"));
        d.mail.deliverBounces(QStringLiteral("News"), 3);
        d.mail.deliverBounces(QStringLiteral("Shop"), 1);
        d.desktop.setSettings(QStringLiteral("DisplayMail = 2"));
        QVERIFY(d.start());
        auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
        QVERIFY(admin);
        QCOMPARE(admin->DisplayedAccount, QStringLiteral("News"));
        QCOMPARE(admin->txtTotalEmails->text(), QStringLiteral("0"));
        // The search slot is called directly, so the filter applies without waiting for its timer.
        admin->txtSearch->setText(QStringLiteral("@"));
        admin->tmrSearch_Timer();

        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        d.runButton()->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);
        // 3 counts News alone: the list follows the displayed account, not Shop's stored bounce.
        QCOMPARE(admin->txtTotalEmails->text(), QStringLiteral("3"));
        QCOMPARE(admin->lblListView1->text(), QStringLiteral("Page 1 of 2"));
        QStringList stored = d.mail.storedAddresses(1);
        stored.sort(Qt::CaseInsensitive);
        // The first row is the address that comes first in a case-insensitive sort of the stored
        // addresses.
        QCOMPARE(admin->AdminListView->topLevelItem(0)->text(0), stored.first());
        QCOMPARE(admin->txtSearch->text(), QStringLiteral("@"));
        QVERIFY(d.desktop.seam.shown.isEmpty());
    }

    // Bounces over several weeks, timed by their messages' dates: the list's "Remove" column,
    // its filter, its order and the export take the addresses the rule's table names.
    void listAndExportTakeTheAddressesToRemove()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        const QList<QByteArray> reports = RemovalHistories::messages(QDateTime::currentDateTime());
        QVERIFY(d.mail.server.addMessages(reports, int(reports.size()), MailboxAccounts::login(QStringLiteral("News"))));
        RemovalHistories::protect({RemovalHistories::protectedDomain()});
        QVERIFY(d.start());
        auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
        QVERIFY(admin);
        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        d.runButton()->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);
        const QStringList expected = RemovalHistories::expected(QDateTime::currentDateTime());
        const auto listed = [&] {
            QStringList rows;
            for (int i = 0; i < admin->AdminListView->topLevelItemCount(); ++i) {
                const QTreeWidgetItem *item = admin->AdminListView->topLevelItem(i);
                // Each row is read as the address, a tab, and the Remove column, the same form
                // expected() builds.
                rows << item->text(0) + QLatin1Char('\t') + item->text(4);
            }
            return rows;
        };
        QCOMPARE(admin->AdminListView->headerItem()->text(4), QStringLiteral("Remove"));
        QCOMPARE(listed().size(), RemovalHistories::addresses().size());
        // The protected hard bounce shows "protected" in the Remove column instead of a reason.
        QVERIFY(listed().contains(QStringLiteral("seed@keep.example\tprotected")));
        // aging@ is listed with an empty Remove column: only four of its bounces fall inside the
        // window.
        QVERIFY(listed().contains(QStringLiteral("aging@bounced.example\t")));

        // With only the addresses to remove shown, the rows, and the total, must equal the rule's
        // table exactly.
        admin->chkOnlyToRemove->setChecked(true);
        QCOMPARE(listed(), expected);
        QCOMPARE(admin->txtTotalEmails->text(), QString::number(expected.size()));
        admin->chkOnlyToRemove->setChecked(false);
        // Sorted by the column: the addresses to remove first, by their reason.
        admin->AdminListView->header()->setSortIndicator(4, Qt::AscendingOrder);
        QStringList first = listed().mid(0, int(expected.size()));
        first.sort();
        QCOMPARE(first, expected);
        // "3 soft, 2 policy in 30 days" leads the sorted column, ahead of "5 soft..." and "hard:
        // ...".
        QCOMPARE(listed().at(0).section(QLatin1Char('\t'), 1), QStringLiteral("3 soft, 2 policy in 30 days"));

        d.desktop.clickNode(d.desktop.node(QStringLiteral("News"), QStringLiteral("Export Bounced")));
        ExportBouncedFrame *frame = admin->exportFrame();
        // Export option 9 is the one whose label then reads "to remove by the rule".
        frame->optExport[9]->click();
        QCOMPARE(frame->txtTotalRecEmails->text(), QString::number(expected.size()));
        QCOMPARE(frame->lblGreater->text(), QStringLiteral("to remove by the rule"));
        QTemporaryDir target;
        frame->optTextFile->click();
        frame->txtLocation->setText(target.path());
        frame->cmdExport->click();
        QVERIFY(d.desktop.seam.texts().last().endsWith(QStringLiteral("Export Successful!")));
        // The export writes a single Emails-*.txt file into the chosen folder.
        const QStringList files = QDir(target.path()).entryList({QStringLiteral("Emails-*.txt")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(QDir(target.path()).filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Lines are CRLF-separated, with a heading line first.
        QStringList exported = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(exported.takeFirst(), QStringLiteral("Email Addresses"));
        exported.sort();
        QStringList toRemove;
        for (const QString &line : expected)
            toRemove << line.section(QLatin1Char('\t'), 0, 0);
        QCOMPARE(exported.join(QLatin1Char(' ')), toRemove.join(QLatin1Char(' ')));
        // "... and Delete": the rest stays, and nothing is left to remove.
        QStringList rest = RemovalHistories::addresses();
        for (const QString &address : toRemove)
            rest.removeAll(address);
        // Exactly the addresses not exported remain stored, in the same sorted order that
        // addresses() gives.
        QCOMPARE(d.mail.storedAddresses(1), rest);
        QCOMPARE(frame->txtTotalRecEmails->text(), QStringLiteral("0"));
    }

    // "Keep this address": the reason goes, the address stays listed.
    void keptAddressLeavesTheRemoval()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        const QList<QByteArray> reports = RemovalHistories::messages(QDateTime::currentDateTime());
        QVERIFY(d.mail.server.addMessages(reports, int(reports.size()), MailboxAccounts::login(QStringLiteral("News"))));
        QVERIFY(d.start());
        auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        d.runButton()->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);
        admin->chkOnlyToRemove->setChecked(true);
        // Unprotected, the seed address goes too.
        const int before = admin->AdminListView->topLevelItemCount();
        QCOMPARE(before, int(RemovalHistories::expected(QDateTime::currentDateTime()).size()) + 1);
        QTreeWidgetItem *gone = admin->AdminListView->topLevelItem(0);
        const QString address = gone->text(0);
        // Keep needs a selection: it is disabled until a row is selected.
        QVERIFY(!admin->mnuKeepAddress->isEnabled());
        gone->setSelected(true);
        QVERIFY(admin->mnuKeepAddress->isEnabled());
        admin->mnuKeepAddress->trigger();
        // The kept address drops out of the filtered list at once.
        QCOMPARE(admin->AdminListView->topLevelItemCount(), before - 1);
        admin->chkOnlyToRemove->setChecked(false);
        QCOMPARE(admin->AdminListView->findItems(address, Qt::MatchExactly).size(), 1);
        // Listed again with the filter off, it has an empty Remove column.
        QCOMPARE(admin->AdminListView->findItems(address, Qt::MatchExactly).first()->text(4), QString());
        QVERIFY(d.desktop.seam.shown.isEmpty());
    }

    void stopWithoutACheckOnlyRecordsTheRequest()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        d.mail.deliverBounces(QStringLiteral("News"), 1);
        QVERIFY(d.start());

        // With no run under way, stop shows no line and no box and leaves the mail alone; it only
        // sets CancelRequested.
        d.stopButton()->trigger();
        QVERIFY(runningProgram().checkRun()->CancelRequested());
        QVERIFY(d.lines.isEmpty());
        QVERIFY(d.desktop.seam.shown.isEmpty());
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("News")), 1);

        // The next run clears it and checks.
        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        d.runButton()->trigger();
        // Read right after the trigger returns, the request is already cleared.
        QVERIFY(!runningProgram().checkRun()->CancelRequested());
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("News")), 0);
    }

    void stopDuringACheckCancelsIt()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        d.mail.addMailboxAccount(2, QStringLiteral("Shop"));
        d.mail.deliverBounces(QStringLiteral("News"), 5);
        d.mail.deliverBounces(QStringLiteral("Shop"), 1);
        QVERIFY(d.start());
        d.onLine = [&](const QString &text) {
            // Stop is pressed from inside the run at the second message of News. Shop is never
            // reached, so its bounce stays.
            if (text.startsWith(QStringLiteral("Checking message 2 of")))
                d.stopButton()->trigger();
        };

        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        d.runButton()->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Cancelled);
        const auto wait = std::find_if(d.lines.begin(), d.lines.end(), [](const Line &l) {
            return l.text == QStringLiteral("Please wait..Cancelling Check Mail");
        });
        QVERIFY(wait != d.lines.end());
        QCOMPARE(wait->colour, Red);
        QCOMPARE(d.lines.last().text, QStringLiteral("Cancelled Checking Mail"));
        QCOMPARE(d.runButton()->data().toString(), QStringLiteral("run"));
        QVERIFY(!d.runButton()->isChecked());
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("Shop")), 1);
        QString why;
        // Cancelling mid-account loses nothing: each bounce of News is either stored or still on
        // the server.
        QVERIFY2(d.mail.nothingLost(QStringLiteral("News"), 1, &why), qPrintable(why));
    }

    void intervalCountdownStartsChecks_data()
    {
        QTest::addColumn<int>("interval");
        QTest::newRow("every 10 minutes") << 10;
        QTest::newRow("every minute") << 1;
    }

    void intervalCountdownStartsChecks()
    {
        QFETCH(int, interval);
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        d.mail.deliverBounces(QStringLiteral("News"), 2);
        d.desktop.setSettings(QStringLiteral("Active = 1, CheckMail = %1").arg(interval));
        QVERIFY(d.start());
        frmMain *main = d.main();
        const QString every = QString::number(interval) + QStringLiteral(" minute(s) for Autocheck");
        QCOMPARE(main->statusText(), every);
        QVERIFY(main->Timer1->isActive());

        // Ticks 1 to interval-1 lower the countdown by one each. For example, with 10 the third
        // tick shows "7 minute(s) for Autocheck". With 1 the loop does not run.
        for (int minute = 1; minute < interval; ++minute) {
            main->Timer1_Timer();
            QCOMPARE(main->statusText(), QString::number(interval - minute) + QStringLiteral(" minute(s) for Autocheck"));
            QVERIFY(!runningProgram().CheckingRunning());
        }

        // The interval running out during a run starts nothing and leaves the status text alone.
        // (A short run may end before the tick that started it returns: what the run saw is
        // recorded from its lines.)
        QString statusAfterTickDuringRun;
        bool runningDuringRun = false;
        d.onLine = [&](const QString &text) {
            if (text.startsWith(QStringLiteral("Checking message 1 of"))) {
                runningDuringRun = runningProgram().CheckingRunning();
                // Sets the count one short so that this tick runs out the interval while the run
                // is still going.
                main->MinutesElapsed = qint16(main->CheckInterval - 1);
                main->Timer1_Timer();
                statusAfterTickDuringRun = main->statusText();
            }
        };
        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        // This tick ends the countdown and starts the run.
        main->Timer1_Timer();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);
        QVERIFY(runningDuringRun);

        const QString autoLine = QStringLiteral("Auto Checking Mails....Interval:%1 min").arg(interval);
        QCOMPARE(d.lines.first().text, autoLine);
        QCOMPARE(d.lines.first().colour, Blue);
        QCOMPARE(statusAfterTickDuringRun, QStringLiteral("Checking Mail"));
        // Only one auto line: the tick that ran out during the run started nothing.
        QCOMPARE(d.countLines(autoLine), 1);
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("News")), 0);
        // The end of the run starts the count again.
        QCOMPARE(main->statusText(), every);
        QCOMPARE(main->MinutesElapsed, qint16(0));
        QVERIFY(main->Timer1->isActive());

        d.onLine = nullptr;
        d.mail.deliverBounces(QStringLiteral("News"), 1, 3);
        ended.clear();
        // The first tick after the run: with 1 it runs out at once and checks again; with 10 it
        // shows 9 and leaves the new bounce on the server.
        main->Timer1_Timer();
        if (interval == 1) {
            // Every first tick after a run starts the next one.
            QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);
            QCOMPARE(d.countLines(autoLine), 2);
            QCOMPARE(d.mail.messagesOnServer(QStringLiteral("News")), 0);
        } else {
            QVERIFY(!runningProgram().CheckingRunning());
            QCOMPARE(main->statusText(), QString::number(interval - 1) + QStringLiteral(" minute(s) for Autocheck"));
            QCOMPARE(d.mail.messagesOnServer(QStringLiteral("News")), 1);
        }
    }

    void exitDuringACheckWaitsForTheCancelThenCloses()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        d.mail.deliverBounces(QStringLiteral("News"), 5);
        QVERIFY(d.start());
        frmMain *main = d.main();
        bool waitedWhileChecking = false;
        QString statusWindow;
        d.onLine = [&](const QString &text) {
            if (text.startsWith(QStringLiteral("Checking message 2 of"))) {
                // Two Yes answers are queued for the questions the exit asks.
                d.desktop.seam.answers << MsgAnswer::Yes << MsgAnswer::Yes;
                main->mnuFileExit_Click();
                // The ticks are delivered by the test.
                main->tmrShutDown->stop();
                main->tmrShutDown_Timer();
                // Still visible but disabled: the program waits for the cancel instead of closing.
                waitedWhileChecking = main->isVisible() && !main->isEnabled();
                // Reads the status window's text only if that window exists.
                statusWindow = runningProgram().statusWindow().form() ? runningProgram().statusWindow().form()->lblMessage->text() : QString();
            } else if (text == QLatin1String("Cancelled Checking Mail")) {
                // The first tick after the cancel, which may come while the run still shows its
                // last line, closes the program.
                main->tmrShutDown_Timer();
            }
        };

        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        d.runButton()->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Cancelled);
        QVERIFY(waitedWhileChecking);
        QCOMPARE(statusWindow, QStringLiteral("Please wait....System is Shutting Down"));
        QCOMPARE(d.desktop.seam.texts().size(), 2);   // no further question
        QVERIFY(!main->isVisible());
        // Closing has released the engine holder and the status window.
        QVERIFY(!runningProgram().engineHolder());
        QVERIFY(!runningProgram().statusWindow().form());
        QString why;
        QVERIFY2(d.mail.nothingLost(QStringLiteral("News"), 1, &why), qPrintable(why));
        // Some bounces remain on the server, so the cancel came before all of them were processed.
        QVERIFY(d.mail.messagesOnServer(QStringLiteral("News")) > 0);
    }

    void deferredActionWaitsForTheCheckThenReachesItsScreen_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("questions");
        // The deletion asks its own question (answered No here) once the check has ended; the
        // export runs with the frame as it stands, which has no location yet.
        QTest::newRow("account deletion") << QStringLiteral("DELETE")
                                          << QStringList{QStringLiteral("Do you want to delete  account ' News' ?")};
        QTest::newRow("export") << QStringLiteral("EXPORT") << QStringList{QStringLiteral("Please select a location!")};
    }

    void deferredActionWaitsForTheCheckThenReachesItsScreen()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, questions);
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        QVERIFY(d.start());
        frmMain *main = d.main();
        // The run is only flagged as running; no check takes place, so only the shut-down timer's
        // handling is exercised.
        runningProgram().checkRun()->setCheckingRunning(true);
        main->EnableShutDownTimer(action);
        // DELETE disables the tree while it waits; EXPORT leaves it enabled.
        QCOMPARE(runningProgram().tree()->isEnabled(), action != QLatin1String("DELETE"));

        main->tmrShutDown_Timer();
        // A tick while the flag is set keeps the timer waiting.
        QVERIFY(main->tmrShutDown->isActive());

        runningProgram().checkRun()->setCheckingRunning(false);
        // The first tick after the flag clears stops the timer and carries out the action, whose
        // message box is the only one shown.
        main->tmrShutDown_Timer();
        QVERIFY(!main->tmrShutDown->isActive());
        QVERIFY(runningProgram().tree()->isEnabled());
        QVERIFY(main->isVisible());
        QCOMPARE(d.desktop.seam.texts(), questions);
    }

    // While another program checks the folder, the desktop starts no run; the first run after
    // it has let go takes the folder.
    // The real-time display says why the log-in failed; a log-in the server refused is tried once.
    // The run's end says the account was not checked, as vandrel-check's does.
    void failedLoginShowsItsReasonInTheDisplay()
    {
        DesktopRun d;
        d.mail.addWrongPasswordAccount(1, QStringLiteral("Locked"));
        QVERIFY(d.start());
        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        d.runButton()->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::FinishedWithErrors);

        auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
        QVERIFY(admin);
        auto *display = admin->findChild<QTreeWidget *>(QStringLiteral("LogListView"));
        QVERIFY(display);
        QStringList failures;
        for (int i = 0; i < display->topLevelItemCount(); ++i)
            if (display->topLevelItem(i)->text(0).startsWith(QStringLiteral("Connection to POP3 Server failed")))
                failures << display->topLevelItem(i)->text(0);
        const QString line = QStringLiteral("Connection to POP3 Server failed: The server refused the log-in: "
                                            "-ERR [AUTH] Authentication failed.");
        // Exactly one failure line: a log-in the server refused is not retried.
        QCOMPARE(failures, QStringList{line});
        QStringList texts;
        for (int i = 0; i < display->topLevelItemCount(); ++i)
            texts << display->topLevelItem(i)->text(0);
        const qsizetype unchecked = texts.indexOf(QStringLiteral("Account Locked was not fully checked: no log-in: The server "
                                                                 "refused the log-in: -ERR [AUTH] Authentication failed."));
        QVERIFY2(unchecked >= 0, qPrintable(texts.join(QLatin1Char('\n'))));
        // The line about the unchecked account sits right next to the finish line, in either
        // order.
        QCOMPARE(qAbs(texts.indexOf(QStringLiteral("Finished Checking Mail with errors")) - unchecked), 1);
        QVERIFY(d.desktop.seam.shown.isEmpty());
    }

    void noRunWhileAnotherProgramChecksTheFolder()
    {
        DesktopRun d;
        d.mail.addMailboxAccount(1, QStringLiteral("News"));
        d.mail.deliverBounces(QStringLiteral("News"), 1);
        // Takes the folder lock the controller checks, as another checking program would hold it;
        // tryLock(0) returns at once instead of waiting.
        QLockFile other(CheckRunController::folderLockPath());
        QVERIFY(other.tryLock(0));
        QVERIFY(d.start());

        QSignalSpy ended(&d.run(), &CheckRunController::runEnded);
        d.runButton()->trigger();
        // A busy folder ends the run before trigger() returns, so the spy already holds the end
        // without waiting.
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().value<RunEnd>(), RunEnd::FolderBusy);
        QVERIFY2(d.main()->statusText().endsWith(QStringLiteral(" is checking the accounts of this program folder")),
                 qPrintable(d.main()->statusText()));
        QCOMPARE(d.runButton()->data().toString(), QStringLiteral("run"));
        QVERIFY(!d.runButton()->isChecked());
        QVERIFY(!runningProgram().CheckingRunning());
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("News")), 1);

        // Once the lock is released, the next run takes the folder and checks.
        other.unlock();
        ended.clear();
        d.runButton()->trigger();
        QCOMPARE(d.waitForEnd(ended), RunEnd::Finished);
        QCOMPARE(d.mail.messagesOnServer(QStringLiteral("News")), 0);
    }

private:
    // Lives as long as the test object, so the user folders set in initTestCase stay valid for
    // every test.
    QTemporaryDir m_userFolders;
};

QTEST_MAIN(TestCheckDesktop)
#include "tst_checkdesktop.moc"

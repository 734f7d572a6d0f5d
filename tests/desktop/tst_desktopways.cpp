// The desktop's conventions in the main window: shortcuts, the account tree's context menu and
// Delete key, the window's size and place, and the tray icon with its notifications.
#include "admin/frmAdmin.h"
#include "accounts/frmLeftMenu.h"
#include "accounts/frmNewAccount.h"
#include "checking/CheckRunController.h"
#include "checking/RunResults.h"
#include "kit/Twips.h"
#include "shell/TrayPresence.h"
#include "shell/frmMain.h"
#include "tests/desktop/DesktopFixture.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QTreeWidget>
#include <QDBusConnection>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

namespace {

// Finds an action anywhere below the main window by object name; callers trigger the result
// directly, so the name must exist.
QAction *action(DesktopFixture &run, const char *name)
{
    return run.main()->findChild<QAction *>(QLatin1String(name));
}

QAction *toolbarButton(DesktopFixture &run, int index)
{
    // Toolbar actions come back in the order they were added, so index 0 is the first button; the
    // index must be in range for at().
    return run.main()->findChild<QToolBar *>(QStringLiteral("Toolbar1"))->actions().at(index);
}

// Starts the program with its window active, so that its shortcuts work.
bool startActive(DesktopFixture &run)
{
    if (!run.start())
        return false;
    // Keyboard shortcuts reach only an active window, so the window is activated and the test
    // waits for the window system to confirm it; a timeout returns false and fails the caller's
    // QVERIFY.
    run.main()->activateWindow();
    return QTest::qWaitForWindowActive(run.main());
}

void settle()
{
    // A layout pass can post further layout requests to parents, so requests are flushed and
    // events processed several times; five rounds is a fixed bound, not a wait until none remain.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// The visible controls below `root` that do not lie wholly inside their parent. What a scroll
// area shows scrolls, so only the area itself is looked at.
QStringList clippedControls(QWidget *root)
{
    QStringList clipped;
    // Only direct children are taken here, and the recursion below goes deeper, so each control is
    // measured against its own parent; child geometry is in parent coordinates, the same as
    // root->rect().
    for (QWidget *child : root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Hidden controls are not laid out, and separate windows such as menus or dialogs are not
        // placed inside this parent.
        if (!child->isVisible() || child->isWindow())
            continue;
        // For example, a 100 by 30 child at x 250 in a 300 pixel wide parent ends at 350 and is
        // reported.
        if (!root->rect().contains(child->geometry()))
            clipped << child->objectName() + QLatin1Char('/') + QLatin1String(child->metaObject()->className())
                    + QStringLiteral(" in ") + root->objectName();
        // A control squeezed below the least size it asks for (or was given) cuts its text.
        else if (const QSize least =
                     child->minimumSizeHint().expandedTo(child->minimumSize()).boundedTo(child->maximumSize());
                 least.isValid() && (child->width() < least.width() || child->height() < least.height()))
            clipped << child->objectName() + QLatin1Char('/') + QLatin1String(child->metaObject()->className())
                    + QStringLiteral(" squeezed");
        // Recursion stops at a scroll area, so the scrolling content inside it is not checked,
        // though the area itself was.
        if (!qobject_cast<QAbstractScrollArea *>(child))
            clipped << clippedControls(child);
    }
    return clipped;
}

} // namespace

// A session bus of its own for a test: a real dbus-daemon, ended with the object.
struct SessionBus
{
    // The daemon is owned here, so it lives exactly as long as the SessionBus object.
    QProcess daemon;
    // The bus address that dbus-daemon printed; it stays empty if start() failed.
    QString address;

    bool start()
    {
        // --nofork keeps the daemon as this process's own child, so terminate() reaches it, and
        // --print-address=1 writes the address to standard output.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(10000))
            return false;
        // The address arrives as one line, so the loop waits until a whole line can be read; each
        // wait gives up after 10 seconds and start() returns false.
        while (!daemon.canReadLine())
            if (!daemon.waitForReadyRead(10000))
                return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }

    ~SessionBus()
    {
        // If start() failed and nothing runs, terminate and the wait return at once, so the
        // destructor is harmless in that case too.
        daemon.terminate();
        daemon.waitForFinished(10000);
    }
};

// The receiving side of desktop notifications, as a notification server offers it.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    // The parameters follow the freedesktop Notify method: application name, id to replace, icon,
    // summary, body, actions, hints and timeout. Only the summary and body are passed on, and 1 is
    // returned as the notification's id.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        emit received(summary, body);
        return 1;
    }

signals:
    void received(const QString &summary, const QString &body);
};

class TestDesktopWays : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The temporary folder belongs to this test object, so every test function's runs use the
        // same folder, and it is removed when the object is destroyed.
        DesktopFixture::isolateUserFolders(m_userFolders.path());
    }

    // --- shortcuts ---------------------------------------------------------------------------

    void shortcutsSitOnTheirCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("New Account") << QStringLiteral("mnuNewAccount") << QKeySequence(Qt::CTRL | Qt::Key_N);
        QTest::newRow("Exit") << QStringLiteral("mnuFileExit") << QKeySequence(Qt::CTRL | Qt::Key_Q);
        QTest::newRow("Program Help") << QStringLiteral("mnuProgramHelp") << QKeySequence(Qt::Key_F1);
        // The run command is a toolbar action rather than a menu entry, so it is looked up by its
        // toolbar object name like the others.
        QTest::newRow("Run Check Mail") << QStringLiteral("Toolbar1_Button2") << QKeySequence(Qt::Key_F5);
    }

    void shortcutsSitOnTheirCommands()
    {
        QFETCH(QString, command);
        QFETCH(QKeySequence, keys);
        DesktopFixture run;
        QVERIFY(run.start());
        // Compares the whole key sequence, so a sequence with extra or different keys fails the
        // row.
        QCOMPARE(run.main()->findChild<QAction *>(command)->shortcut(), keys);
    }

    // Ctrl+N leaves the focus in the new account's name, also once the program is idle again.
    void newAccountFocusesTheName()
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        QVERIFY(startActive(run));
        // Focus starts in the tree so the check below shows that Ctrl+N moved it, not that it was
        // already there.
        run.tree()->tviewFolder->setFocus();
        QTest::keyClick(run.main(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(screens().CurrentScreen(), ScreenNewAccount);
        // Lets queued events run, so a focus change that would happen once the program is idle
        // again would show in the comparison below.
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(),
                 static_cast<QWidget *>(screens().screenAs<frmNewAccount>(ScreenNewAccount)->txtAccName));
    }

    void shortcutsDoWhatTheirCommandsDo()
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        QVERIFY(startActive(run));
        QCOMPARE(screens().CurrentScreen(), ScreenAdmin);

        // F1 and Ctrl+N each switch the current screen at once, with no events processed in
        // between.
        QTest::keyClick(run.main(), Qt::Key_F1);
        QCOMPARE(screens().CurrentScreen(), ScreenHelp);
        QTest::keyClick(run.main(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(screens().CurrentScreen(), ScreenNewAccount);

        // F5 runs a check: the recording engine reaches no server, so it ends at once, with
        // the account not checked.
        QSignalSpy ended(runningProgram().checkRun(), &CheckRunController::runEnded);
        QTest::keyClick(run.main(), Qt::Key_F5);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().value<CheckRunController::RunEnd>(), CheckRunController::RunEnd::FinishedWithErrors);

        // Ctrl+Q asks as "Exit" does; No keeps the program.
        QVERIFY(run.seam.shown.isEmpty());
        QTest::keyClick(run.main(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(run.seam.texts(), QStringList{QStringLiteral("Do you want to close all the screens and exit?")});
        QVERIFY(run.main()->isVisible());
    }

    // Escape is "OFF (Stop)" while a run is under way, and nothing else.
    void escapeStopsOnlyARunUnderWay()
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        QVERIFY(startActive(run));
        CheckRunController *checkRun = runningProgram().checkRun();
        // Cancels are counted from this point, not from zero, so any cancel the engine logged
        // during start-up does not matter.
        const int before = run.engine->cancels;
        QTest::keyClick(run.main(), Qt::Key_Escape);
        QCOMPARE(run.engine->cancels, before);
        // Escape is not the first toolbar button's own standing shortcut, so an idle Escape cannot
        // stop anything by way of the button.
        QVERIFY(toolbarButton(run, 0)->shortcut().isEmpty());

        // A run under way is simulated by both disabling the toolbar and setting the controller's
        // running flag, in the order a real run would.
        run.main()->DisableToolBarControls();
        checkRun->setCheckingRunning(true);
        QTest::keyClick(run.main(), Qt::Key_Escape);
        QCOMPARE(run.engine->cancels, before + 1);
        // The Escape press both reached the engine and left the controller marked as asked to
        // cancel.
        QVERIFY(checkRun->CancelRequested());

        // The same two steps are undone in reverse, and a further Escape must leave the count at
        // before + 1.
        checkRun->setCheckingRunning(false);
        run.main()->EnableToolBarControls();
        QTest::keyClick(run.main(), Qt::Key_Escape);
        QCOMPARE(run.engine->cancels, before + 1);
    }

    // --- the account tree ----------------------------------------------------------------------

    void contextMenuSelectsTheNodeAndOffersItsCommands_data()
    {
        QTest::addColumn<bool>("checking");
        QTest::newRow("no check running") << false;
        QTest::newRow("a check running") << true;
    }

    void contextMenuSelectsTheNodeAndOffersItsCommands()
    {
        QFETCH(bool, checking);
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        run.addAccount(2, QStringLiteral("Beta"));
        QVERIFY(run.start());
        // The flag is set after start and before the menu opens, so the menu is built with this
        // run state; only the per-account run command depends on it.
        runningProgram().checkRun()->setCheckingRunning(checking);
        frmLeftMenu *tree = run.tree();
        QTreeWidgetItem *logFile = run.node(QStringLiteral("Beta"), QStringLiteral("Log File"));
        // The Log File node sits under its account, and a collapsed child has an empty visual
        // rect, so its parent is expanded first.
        tree->tviewFolder->expandItem(logFile->parent());
        const QPoint at = tree->tviewFolder->visualItemRect(logFile).center();
        // The event's position is in viewport coordinates and its global position is mapped from
        // that; sending it to the viewport mirrors a right mouse click there.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->tviewFolder->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->tviewFolder->viewport(), &event);

        auto *menu = tree->findChild<QMenu *>(QStringLiteral("mnuTreeContext"));
        QVERIFY(menu && menu->isVisible());
        QStringList texts;
        // Separators are skipped, and each disabled entry gets a suffix so that a single
        // comparison checks both the texts and their enabled state.
        for (QAction *item : menu->actions())
            if (!item->isSeparator())
                texts << item->text() + (item->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        QCOMPARE(texts, (QStringList{QStringLiteral("New Account"), QStringLiteral("Delete Account"),
                                     QStringLiteral("Run check of this account")
                                         + (checking ? QStringLiteral(" (disabled)") : QString()),
                                     QStringLiteral("Recognise archived messages again"), QStringLiteral("Show trends"),
                                     QStringLiteral("Show unrecognised mail")}));
        QCOMPARE(tree->mnuTreeDeleteAccount->shortcut(), QKeySequence(Qt::Key_Delete));
        // The node under the pointer is clicked as a left click would.
        QCOMPARE(tree->tviewFolder->currentItem(), logFile);
        QCOMPARE(tree->SelectedAccountName, QStringLiteral("Beta"));
        QCOMPARE(screens().screenAs<frmAdmin>(ScreenAdmin)->visibleFrame(), frmAdmin::Frame::LogFile);
        // The menu is closed before the next command is triggered, so it does not stay open across
        // the rest of the test.
        menu->close();

        tree->mnuTreeNewAccount->trigger();
        QCOMPARE(screens().CurrentScreen(), ScreenNewAccount);
        // Opening the New Account screen from the tree menu asks no question.
        QVERIFY(run.seam.shown.isEmpty());
        runningProgram().checkRun()->setCheckingRunning(false);
    }

    void deleteKeyDeletesTheSelectedAccount_data()
    {
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<int>("accountsLeft");
        // With Yes, Beta goes and one account remains; with No, both accounts stay.
        QTest::newRow("yes") << MsgAnswer::Yes << 1;
        QTest::newRow("no") << MsgAnswer::No << 2;
    }

    void deleteKeyDeletesTheSelectedAccount()
    {
        QFETCH(MsgAnswer, answer);
        QFETCH(int, accountsLeft);
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        run.addAccount(2, QStringLiteral("Beta"));
        QVERIFY(startActive(run));
        run.clickNode(run.node(QStringLiteral("Beta")));
        run.tree()->tviewFolder->setFocus();
        // The answer is queued before the key is pressed, so it is ready when the question comes.
        run.seam.answers << answer;
        QTest::keyClick(run.tree()->tviewFolder, Qt::Key_Delete);
        // The question comes once the key's own handling is over.
        QVERIFY(run.seam.texts().isEmpty());
        // Delivering only the tree's posted meta-calls runs the queued call that asks the
        // question, without processing other events.
        QCoreApplication::sendPostedEvents(run.tree(), QEvent::MetaCall);
        QCOMPARE(run.seam.texts(), QStringList{QStringLiteral("Do you want to delete  account ' Beta' ?")});
        // Enter on the question answers No.
        QCOMPARE(run.seam.shown.first().buttons, MsgButtons::YesNo);
        // The count and the tree node must agree with the answer: the node is gone only after Yes.
        QCOMPARE(run.accountCount(), accountsLeft);
        QCOMPARE(run.node(QStringLiteral("Beta")) != nullptr, answer == MsgAnswer::No);
    }

    // --- the window's size and place -----------------------------------------------------------

    void windowComesBackWhereItWasLeft_data()
    {
        // The least window size is known only from a started window, so the first row-building
        // call starts one and keeps its minimum size in the member for later rows and tests.
        if (m_leastWindow.isEmpty()) {
            DesktopFixture run;
            QVERIFY(run.start());
            m_leastWindow = run.main()->minimumSize();
        }
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The least size of the window (QSize() until a window was made).
        const QSize least = m_leastWindow;
        QTest::addColumn<QStringList>("stored");   // MainLeft, MainTop, MainWidth, MainHeight in twips
        QTest::addColumn<QRect>("expected");       // empty: centred at the load size
        // Converts a pixel rect into the four stored strings, with X conversions for left and
        // width and Y conversions for top and height.
        const auto twips = [](const QRect &r) {
            return QStringList{QString::number(pixelsToTwipsX(r.x())), QString::number(pixelsToTwipsY(r.y())),
                               QString::number(pixelsToTwipsX(r.width())), QString::number(pixelsToTwipsY(r.height()))};
        };
        // Placed 30 by 20 pixels inside the available area at the least size, so this position and
        // size are valid on their own.
        const QRect kept(available.topLeft() + QPoint(30, 20), least);
        QTest::newRow("kept") << twips(kept) << kept;
        // A stored size of 200 by 150 is expected back at the least size, at the same place.
        QTest::newRow("below the least size") << twips(QRect(kept.topLeft(), QSize(200, 150))) << kept;
        // The stored rect lies 500 pixels beyond the available area's bottom-right corner; an
        // expected rect at the origin means only the size and being on screen are checked, not the
        // exact place.
        QTest::newRow("off every screen") << twips(QRect(available.bottomRight() + QPoint(500, 500), kept.size()))
                                          << QRect(QPoint(), kept.size());
        QTest::newRow("never stored") << QStringList() << QRect();
        // One value that is not a number is expected to discard the whole stored rect, so the
        // window opens centred at the load size.
        QTest::newRow("not numbers") << QStringList{QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("2"),
                                                    QStringLiteral("3")}
                                     << QRect();
    }

    void windowComesBackWhereItWasLeft()
    {
        QFETCH(QStringList, stored);
        QFETCH(QRect, expected);
        DesktopFixture run;
        if (!stored.isEmpty()) {
            // The four keys are written as strings before start, so the program finds them when it
            // loads its settings.
            QSettings settings(QStringLiteral("Vandrel"), QStringLiteral("Vandrel"));
            settings.beginGroup(QStringLiteral("Settings"));
            const char *keys[] = {"MainLeft", "MainTop", "MainWidth", "MainHeight"};
            for (int i = 0; i < 4; ++i)
                settings.setValue(QLatin1String(keys[i]), stored[i]);
        }
        QVERIFY(run.start());
        frmMain *main = run.main();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // A null expected rect means nothing usable was stored, so the window has the load size of
        // 12090 by 8900 twips, grown to the least size if that is larger.
        if (expected.isNull()) {
            QCOMPARE(main->size(), QSize(twipsToPixelsX(12090, main), twipsToPixelsY(8900, main)).expandedTo(m_leastWindow));
            // A Manhattan distance of up to 4 pixels between the frame and screen centres leaves
            // room for rounding when the window is centred.
            QVERIFY((main->frameGeometry().center() - available.center()).manhattanLength() <= 4);
        } else if (expected.topLeft().isNull()) {
            QCOMPARE(main->size(), expected.size());
            QVERIFY(available.contains(main->geometry().center()));
        } else {
            QCOMPARE(main->pos(), expected.topLeft());
            QCOMPARE(main->size(), expected.size());
        }
    }

    // At its least size every screen shows all its controls whole.
    void everyScreenFitsTheSmallestWindow()
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        QVERIFY(run.start());
        frmMain *main = run.main();
        settle();
        // Asking for 1 by 1 is raised to the window's minimum size, so the size left after
        // settling is the least the layout allows.
        main->resize(1, 1);
        settle();
        const QSize smallest = main->size();
        QCOMPARE(smallest, main->minimumSize());
        // It fits a screen 1280 pixels wide, frame included.
        QVERIFY2(main->frameGeometry().width() <= 1280, qPrintable(QString::number(main->frameGeometry().width())));

        // Each screen is measured after its layout has settled; the window must not have grown,
        // and no control may be clipped or squeezed.
        const auto check = [&](const QString &screen) {
            settle();
            // One least size for every screen: none makes the window grow.
            QCOMPARE(main->size(), smallest);
            const QStringList clipped = clippedControls(main);
            QVERIFY2(clipped.isEmpty(), qPrintable(screen + QStringLiteral(": ") + clipped.join(QStringLiteral("; "))));
        };
        // An empty frame name selects the account node itself, which is reported as the Real Time
        // screen.
        for (const QString &frame : {QString(), QStringLiteral("Mail Server"), QStringLiteral("Log File"),
                                     QStringLiteral("Export Bounced")}) {
            run.clickNode(run.node(QStringLiteral("Alpha"), frame));
            check(frame.isEmpty() ? QStringLiteral("Real Time") : frame);
        }
        // The remaining screens have no node in the tree and are opened through their menu
        // actions.
        action(run, "mnuStartupSettings")->trigger();
        check(QStringLiteral("Start-Up Settings"));
        action(run, "mnuNewAccount")->trigger();
        check(QStringLiteral("New Account"));
        action(run, "mnuProgramHelp")->trigger();
        check(QStringLiteral("Help"));
    }

    // --- tray icon and notifications -----------------------------------------------------------

    void trayIconStandsWhenWanted_data()
    {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("iconShown");
        // The icon is expected when either MinTask or Active is 1, but only if a tray exists.
        QTest::newRow("minimised") << true << QStringLiteral("MinTask = 1, Active = 0") << true;
        QTest::newRow("checking automatically") << true << QStringLiteral("MinTask = 0, Active = 1") << true;
        QTest::newRow("neither") << true << QStringLiteral("MinTask = 0, Active = 0") << false;
        QTest::newRow("no tray") << false << QStringLiteral("MinTask = 1, Active = 1") << false;
    }

    void trayIconStandsWhenWanted()
    {
        QFETCH(bool, trayAvailable);
        QFETCH(QString, settings);
        QFETCH(bool, iconShown);
        DesktopFixture run;
        run.setSettings(settings);
        // The tray check is replaced by a fixed answer, so the no-tray row does not depend on the
        // machine running the test.
        run.program.setTrayAvailability([trayAvailable] { return trayAvailable; });
        QVERIFY(run.start());
        frmMain *main = run.main();
        QCOMPARE(main->tray()->iconShown(), iconShown);
        if (!iconShown)
            return;
        // A click on the icon brings the window back.
        main->showMinimized();
        // Emitting activated with Trigger stands in for a single click on the icon.
        emit main->tray()->icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!main->isMinimized());
        QVERIFY(main->isVisible());
    }

    void notificationTellsWhatAnAutomaticCheckStored_data()
    {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<QStringList>("lines");   // account, line, account, line, ...
        QTest::addColumn<QStringList>("unchecked");   // accounts not fully checked
        QTest::addColumn<QString>("notification");
        // Traced: News gets a, c and A, where A repeats a and counts once, giving 2; Shop gets b,
        // giving 1; the Checking line stores nothing; the total is 3.
        const QStringList two{QStringLiteral("News"), QStringLiteral("Saving Email: a@x.example (hard, 5.1.1)"),
                              QStringLiteral("Shop"), QStringLiteral("Saving Email: b@x.example"),
                              QStringLiteral("News"), QStringLiteral("Saving Email: c@x.example"),
                              // the same address again counts once
                              QStringLiteral("News"), QStringLiteral("Saving Email: A@x.example"),
                              QStringLiteral("News"), QStringLiteral("Checking message 2 of 3, attempt 1")};
        QTest::newRow("two accounts") << true << true << two << QStringList()
                                      << QStringLiteral("The automatic check stored 3 bounced addresses: 2 for News, "
                                                        "1 for Shop.");
        QTest::newRow("one address")
            << true << true << QStringList{QStringLiteral("Shop"), QStringLiteral("Saving Email: b@x.example")}
            << QStringList() << QStringLiteral("The automatic check stored 1 bounced address for Shop.");
        // A finished-account line with no saving line produces the no-new-address text.
        QTest::newRow("nothing stored")
            << true << true << QStringList{QStringLiteral("Shop"), QStringLiteral("Finished Checking Account Shop")}
            << QStringList() << QStringLiteral("The automatic check stored no new bounced address.");
        // Accounts that ended early are listed after the stored count, in the order they ended.
        QTest::newRow("accounts not fully checked")
            << true << true << QStringList{QStringLiteral("Shop"), QStringLiteral("Saving Email: b@x.example")}
            << QStringList{QStringLiteral("News"), QStringLiteral("Old")}
            << QStringLiteral("The automatic check stored 1 bounced address for Shop. Not fully checked: News, Old.");
        // A run the user started gives an empty text and no signal, as does a machine with no tray
        // in the next row.
        QTest::newRow("a check the user started") << true << false << two << QStringList() << QString();
        QTest::newRow("no tray") << false << true << two << QStringList() << QString();
    }

    void notificationTellsWhatAnAutomaticCheckStored()
    {
        QFETCH(bool, trayAvailable);
        QFETCH(bool, unattended);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, unchecked);
        QFETCH(QString, notification);
        QWidget window;
        window.setWindowTitle(QStringLiteral("Vandrel Manager"));
        TrayPresence tray(window, [trayAvailable] { return trayAvailable; });
        // With these arguments the icon shows exactly when a tray is available, as the next line
        // checks.
        tray.update(false, true);
        QCOMPARE(tray.iconShown(), trayAvailable);
        QSignalSpy notified(&tray, &TrayPresence::notified);
        RunResults ran;
        ran.unattended = unattended;
        // The list is read two entries at a time, and a trailing odd entry is dropped; noteLine
        // takes the line first and the account second, the reverse of the list's order.
        for (int i = 0; i + 1 < lines.size(); i += 2)
            ran.noteLine(lines[i + 1], lines[i]);
        // Each unchecked account is ended with a reason, which marks it as not fully checked.
        for (const QString &account : unchecked)
            ran.accountEnded(account, QStringLiteral("no log-in"));
        QCOMPARE(tray.checkEnded(ran), notification);
        // The signal fires once exactly when there is text, and its second argument carries that
        // text.
        QCOMPARE(notified.size(), notification.isEmpty() ? 0 : 1);
        if (!notification.isEmpty())
            QCOMPARE(notified.first().at(1).toString(), notification);
    }

    // With the desktop's notification service on the session bus, the notification goes there
    // and not into the tray's balloon; where no service runs, the tray shows it.
    void notificationGoesToTheDesktopsService_data()
    {
        QTest::addColumn<bool>("serviceRuns");
        QTest::newRow("service") << true;
        QTest::newRow("no service") << false;
    }

    void notificationGoesToTheDesktopsService()
    {
        QFETCH(bool, serviceRuns);
        // A private daemon per row, so the outcome does not depend on the session's own bus or on
        // a notification server running on it.
        SessionBus bus;
        QVERIFY2(bus.start(), "dbus-daemon did not start");
        // Names of this bus alone: a connection's name outlives a row that failed.
        const QString clientName = QStringLiteral("client ") + bus.address;
        const QString serverName = QStringLiteral("server ") + bus.address;
        QDBusConnection client = QDBusConnection::connectToBus(bus.address, clientName);
        QDBusConnection server = QDBusConnection::connectToBus(bus.address, serverName);
        QVERIFY(client.isConnected() && server.isConnected());
        NotificationService service;
        if (serviceRuns) {
            // The path and service name are the ones a desktop notification server uses;
            // ExportAllSlots makes Notify callable over the bus.
            QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                          QDBusConnection::ExportAllSlots));
            QVERIFY(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
        }

        QWidget window;
        window.setWindowTitle(QStringLiteral("Vandrel Manager"));
        TrayPresence tray(window, [] { return true; });
        // Points the tray's desktop notifications at the private bus instead of the session's own.
        tray.desktopNotifications().setBus(client);
        tray.update(false, true);
        QSignalSpy notified(&tray, &TrayPresence::notified);
        RunResults ran;
        ran.unattended = true;
        ran.noteLine(QStringLiteral("Saving Email: ann@example.org (hard, 5.1.1)"), QStringLiteral("Shop"));
        const QString text = QStringLiteral("The automatic check stored 1 bounced address for Shop.");
        QCOMPARE(tray.checkEnded(ran), text);
        QCOMPARE(notified.size(), 1);
        // The signal's third argument says whether the tray showed the text itself, so it must be
        // the reverse of serviceRuns.
        QCOMPARE(notified.first().at(2).toBool(), !serviceRuns);
        if (serviceRuns) {
            QSignalSpy received(&service, &NotificationService::received);
            // The call arrives through the event loop, so wait() processes events until Notify
            // runs or 10 seconds pass; the summary is the window title and the body is the text.
            QVERIFY(received.wait(10000));
            QCOMPARE(received.first().at(0).toString(), QStringLiteral("Vandrel Manager"));
            QCOMPARE(received.first().at(1).toString(), text);
        }
        // The connections are dropped by name before the bus object ends the daemon at scope exit.
        QDBusConnection::disconnectFromBus(clientName);
        QDBusConnection::disconnectFromBus(serverName);
    }

private:
    // Created with the test object and removed when it is destroyed; its path is handed to the
    // fixture once in initTestCase.
    QTemporaryDir m_userFolders;
    // Empty until a row-building call starts a window; after that it holds that window's minimum
    // size for later rows and the load-size check.
    QSize m_leastWindow;
};

QTEST_MAIN(TestDesktopWays)
#include "tst_desktopways.moc"

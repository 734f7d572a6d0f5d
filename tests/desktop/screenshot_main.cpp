// Draws the main window into a PNG (run under Xvfb by scripts/screenshot.sh): with two accounts,
// optionally with a menu item opened first and in a state: "smallest" (the window at its
// smallest size) or "shutting-down" (the status window over the disabled window, drawn from the
// screen). The state "check-run" draws a check of the demo's bounces on a real Dovecot instead;
// "admin" the same check of an account that has collected bounces before, its list on page 2;
// "export" the export frame of such an account; "evidence" the archived bounces of one address
// and "unrecognised" the unrecognised mail of an account, each in its own window; "sign-in" the
// mail-server frame of an account signed in with OAuth 2.0; "removal" the address list with its
// "Remove" column, sorted by it.
#include "tests/admin/AccountFiles.h"
#include "tests/admin/ArchiveSamples.h"
#include "admin/frmAddressBounces.h"
#include "admin/frmUnrecognisedMail.h"
#include "checking/CheckRunController.h"
#include "checking/CheckRunController.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/DovecotServer.h"
#include "shell/Program.h"
#include "tests/support/TestAccount.h"
#include "admin/ExportBouncedFrame.h"
#include "admin/frmAdmin.h"
#include "admin/frmTrends.h"
#include "data/ArchiveStore.h"
#include "data/CDBConnection.h"
#include "data/RemovalStore.h"
#include "accounts/frmLeftMenu.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <cstdio>

namespace {

void settle()
{
    // Twenty passes of processEvents let queued layouts and paints finish; timers are not waited
    // for.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

bool save(const QPixmap &picture, const char *path)
{
    // Returns false when the file cannot be written; callers turn that into exit status 1.
    return picture.save(QString::fromLocal8Bit(path), "PNG", 9);
}

int accountsPicture(const char *path, const QString &menuItem, const QString &state)
{
    DesktopFixture run;
    run.addAccount(1, QStringLiteral("Newsletter"), QStringLiteral("bounces@news.example.org"));
    run.addAccount(2, QStringLiteral("Shop orders"), QStringLiteral("returns@shop.example.org"));
    // Every picture function returns 0 on success and 1 on any failure, and main passes that on as
    // the exit status.
    if (!run.start())
        return 1;
    frmMain *main = run.main();
    // Both accounts are expanded so their child nodes appear in the picture.
    run.tree()->tviewFolder->expandItem(run.node(QStringLiteral("Newsletter")));
    run.tree()->tviewFolder->expandItem(run.node(QStringLiteral("Shop orders")));
    if (state == QLatin1String("smallest")) {
        // Events are processed first so the window is laid out before minimumSizeHint is read.
        QApplication::processEvents();
        main->resize(main->minimumSizeHint());
    }
    if (!menuItem.isEmpty()) {
        // The action is found by its object name. A name that matches nothing leaves the picture
        // without an opened item.
        if (auto *item = main->findChild<QAction *>(menuItem))
            item->trigger();
    }
    main->activateWindow();
    settle();
    // grab() renders the widget alone, ignoring any window on top of it.
    QPixmap picture = main->grab();
    // The status window is a window of its own, so in this state the picture is taken from the
    // screen over the main window's frame.
    if (state == QLatin1String("shutting-down")) {
        runningProgram().ShowStatusWindow(QStringLiteral("Please wait....System is Shutting Down"));
        main->EnableShutDownTimer(QStringLiteral("SHUTDOWN"));
        // The shutdown timer is stopped right after being armed, so the program does not end
        // before the screen is grabbed.
        main->tmrShutDown->stop();
        settle();
        picture = main->screen()->grabWindow(0, main->frameGeometry().x(), main->frameGeometry().y(),
                                             main->frameGeometry().width(), main->frameGeometry().height());
    }
    return save(picture, path) ? 0 : 1;
}

// Addresses of a list that has been collecting bounces for a while, some of them recurring.
QVector<AddressRow> earlierBounces()
{
    const char *const names[] = {"anna.berg", "bjorn", "c.dupont", "daniel.k", "eva", "f.moreau", "gustav",
                                 "helena.s", "ivan.p", "jules", "karin.lund", "lars", "marie.c", "nils.e"};
    const char *const domains[] = {"mail.example.com", "example.org", "post.example.net", "example.se"};
    QVector<AddressRow> rows;
    for (int i = 0; i < 2360; ++i) {
        const QString email = QStringLiteral("%1%2@%3")
                                  .arg(QLatin1String(names[i % 14]))
                                  .arg(i / 14 == 0 ? QString() : QString::number(i / 14))
                                  .arg(QLatin1String(domains[(i / 3) % 4]));
        // What their latest bounces said, in the mix a list usually sees.
        static const char *const kinds[][2] = {{"hard", "5.1.1"}, {"soft", "4.2.2"}, {"hard", "5.1.1"},
                                               {"policy", "5.7.1"}, {"unknown", ""}, {"hard", "5.1.10"},
                                               {"soft", "4.4.7"}};
        // The kind cycles through the seven entries with an offset that grows every 14 addresses.
        // For example, i = 15 picks (1 + 15) % 7 = 2, a hard 5.1.1.
        const auto &kind = kinds[(i / 14 + i) % 7];
        // The count 1 + (i * 37) % 13 runs from 1 to 13; for example, i = 1 gives 38 % 13 = 12, so
        // 13. The day of the month cycles from 1 to 15, zero-padded to two digits.
        rows.push_back({email, qint16(1 + (i * 37) % 13), QLatin1String(kind[0]), QLatin1String(kind[1]),
                        QStringLiteral("2026-12-%1 09:14:03").arg(1 + i % 15, 2, 10, QLatin1Char('0'))});
    }
    return rows;
}

// The demo's account in the middle of its check; with `pagedList` the account has collected
// bounces before, and its list shows page 2.
int checkRunPicture(const char *path, bool pagedList)
{
    DesktopFixture run;
    DovecotServer server;
    // A local mail server is given a user "demo" and the demo's .eml files as its mailbox, in name
    // order. An unreadable or rejected file ends the run with 1.
    server.addUser(QStringLiteral("demo"), QStringLiteral("demo-pw"));
    const QDir demo(QStringLiteral(VANDREL_TEST_SOURCE_DIR "/../resources/demo"));
    for (const QString &name : demo.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile message(demo.filePath(name));
        if (!message.open(QIODevice::ReadOnly) || !server.addMessage(message.readAll(), QStringLiteral("demo")))
            return 1;
    }
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    addTestAccount({1, QStringLiteral("Demo"), QStringLiteral("bounces@shop.example.com"), server.host(),
                    QStringLiteral("demo"), QStringLiteral("demo-pw")});
    addTestAccount({2, QStringLiteral("Newsletter"), QStringLiteral("bounces@news.example.org"), server.host(),
                    QStringLiteral("news"), QStringLiteral("news-pw"), QStringLiteral("NO"), 0});
    setTestPop3Settings(server.port(), 10);
    if (pagedList) {
        // 25 lines per page spreads 2360 addresses over many pages. The account is filled before
        // start(), so cmdNext can open page 2.
        run.setSettings(QStringLiteral("DisplayMail = 25"));
        addAddresses(1, QStringLiteral("Demo"), earlierBounces());
    }
    // Must come before start(): engines created afterwards are the real one, so the check really
    // fetches from the server.
    useRealEngine();
    if (!run.start())
        return 1;
    frmMain *main = run.main();
    run.tree()->tviewFolder->expandItem(run.node(QStringLiteral("Demo")));
    if (pagedList)
        screens().screenAs<frmAdmin>(ScreenAdmin)->cmdNext->click();

    bool saved = false;
    QObject::connect(runningProgram().checkRun(), &CheckRunController::lineShown, [&](const QString &text) {
        // The picture is taken once, at the line for the twelfth message; `saved` ignores all
        // later lines. Cancelling afterwards lets the run end and emit runEnded.
        if (saved || !text.startsWith(QStringLiteral("Checking message 12 of")))
            return;
        main->activateWindow();
        settle();
        // The real-time display paints its new lines a moment later.
        QTest::qWait(200);
        saved = save(main->grab(), path);
        runningProgram().CancelCheckingMail();
    });
    // The spy exists before the check starts, so a quick runEnded is not missed.
    QSignalSpy ended(runningProgram().checkRun(), &CheckRunController::runEnded);
    // The second action of Toolbar1 is the one that starts the check here.
    main->findChild<QToolBar *>(QStringLiteral("Toolbar1"))->actions().at(1)->trigger();
    // Waits up to a minute. The exit status depends only on whether the picture was saved.
    if (ended.isEmpty())
        ended.wait(60000);
    return saved ? 0 : 1;
}

// The export frame of an account that has collected bounces, as it opens; with `server` set to
// a database server, its driver list in view.
int exportPicture(const char *path, bool server)
{
    DesktopFixture run;
    run.addAccount(1, QStringLiteral("Newsletter"), QStringLiteral("bounces@news.example.org"));
    // Filled before start() so the list reads the addresses when the program starts.
    addAddresses(1, QStringLiteral("Newsletter"), earlierBounces());
    if (!run.start())
        return 1;
    frmMain *main = run.main();
    run.tree()->tviewFolder->expandItem(run.node(QStringLiteral("Newsletter")));
    run.clickNode(run.node(QStringLiteral("Newsletter"), QStringLiteral("Export Bounced")));
    if (server) {
        auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
        if (!admin || !admin->exportFrame())
            return 1;
        // Switches the frame to database export and picks the second entry of optSelectDatabase.
        admin->exportFrame()->optDatabase->click();
        admin->exportFrame()->optSelectDatabase[1]->click();
    }
    main->activateWindow();
    settle();
    return save(main->grab(), path) ? 0 : 1;
}

// The address list searched and sorted by recurrence, highest first, two lines selected.
int searchPicture(const char *path)
{
    DesktopFixture run;
    run.addAccount(1, QStringLiteral("Newsletter"), QStringLiteral("bounces@news.example.org"));
    run.setSettings(QStringLiteral("DisplayMail = 25"));
    addAddresses(1, QStringLiteral("Newsletter"), earlierBounces());
    if (!run.start())
        return 1;
    frmMain *main = run.main();
    auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
    if (!admin)
        return 1;
    admin->txtSearch->setText(QStringLiteral("anna"));
    // Runs the search handler directly instead of waiting for its timer.
    admin->tmrSearch_Timer();
    // Sorts column 1 with the highest value first; rows 1 and 2, the second and third, are then
    // selected.
    admin->AdminListView->header()->setSortIndicator(1, Qt::DescendingOrder);
    admin->AdminListView->topLevelItem(1)->setSelected(true);
    admin->AdminListView->topLevelItem(2)->setSelected(true);
    main->activateWindow();
    settle();
    return save(main->grab(), path) ? 0 : 1;
}

// Bounces of the last weeks as a list collects them: a few addresses gone, some full mailboxes
// bouncing again and again, refusals, a complaint, a seed address of the sender's own domain.
void bounceHistories(int seqNumber, const QString &account)
{
    struct History
    {
        const char *email;
        const char *bounceClass;
        const char *status;
        const char *diagnostic;
        QList<int> ages;   // days
    };
    const QList<History> histories{
        {"anna.berg@mail.example.com", "hard", "5.1.1", "550 5.1.1 user unknown", {4}},
        {"bjorn@example.se", "soft", "4.2.2", "452 4.2.2 mailbox full", {1, 3, 6, 9, 13, 20}},
        {"c.dupont@post.example.net", "soft", "4.2.2", "452 4.2.2 mailbox full", {2, 40, 55}},
        {"daniel.k@example.org", "policy", "5.7.1", "550 5.7.1 rejected as spam", {1, 5, 8, 15, 22}},
        {"eva@example.org", "complaint", "", "", {6}},
        {"f.moreau@mail.example.com", "hard", "5.1.10", "550 5.1.10 recipient address rejected", {11}},
        {"gustav@example.se", "soft", "4.4.7", "message expired", {3, 7}},
        {"helena.s@post.example.net", "unknown", "", "550 mailbox unavailable", {2, 4, 9, 16, 17, 25}},
        {"seed.check@news.example.org", "hard", "5.1.1", "550 5.1.1 user unknown", {5}},
        {"ivan.p@example.org", "soft", "4.2.2", "452 4.2.2 mailbox full", {31, 33, 38, 44, 50, 61}},
        {"jules@mail.example.com", "policy", "5.7.1", "550 5.7.1 rejected as spam", {12}},
    };
    OpenAccountDatabase database(seqNumber);
    const QDateTime now = QDateTime::currentDateTime();
    for (const History &history : histories)
        for (int age : history.ages) {
            BounceDetails details;
            details.bounceClass = QLatin1String(history.bounceClass);
            details.status = QLatin1String(history.status);
            details.diagnostic = QLatin1String(history.diagnostic);
            details.when = now;
            // Dated `age` days back and another age % 7 hours earlier; for example, an age of 9
            // gives 9 days and 2 hours before now.
            details.dated = now.addDays(-age).addSecs(-3600 * (age % 7));
            const QString email = QLatin1String(history.email);
            BouncedAddressStore::countBounce(database.db, account, email, BouncedAddressStore::storedDomain(email),
                                             details);
        }
    // Protects the sender's own domain in the settings database.
    RemovalStore::writeProtectedEntries(SettingsConnection().ConnBounce, {QStringLiteral("news.example.org")});
}

int removalPicture(const char *path)
{
    DesktopFixture run;
    run.addAccount(1, QStringLiteral("Newsletter"), QStringLiteral("bounces@news.example.org"));
    if (!run.start())
        return 1;
    // Written after start(), which is why the list is reloaded with cmdRefreshList below.
    bounceHistories(1, QStringLiteral("Newsletter"));
    frmMain *main = run.main();
    auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
    if (!admin)
        return 1;
    // Wide enough for the reasons beside the addresses.
    main->resize(1560, 640);
    admin->cmdRefreshList->click();
    // Sorts column 4 in ascending order.
    admin->AdminListView->header()->setSortIndicator(4, Qt::AscendingOrder);
    admin->AdminListView->topLevelItem(1)->setSelected(true);
    main->activateWindow();
    settle();
    return save(main->grab(), path) ? 0 : 1;
}

// The account tree's context menu over an account, drawn from the screen.
int treeMenuPicture(const char *path)
{
    DesktopFixture run;
    run.addAccount(1, QStringLiteral("Newsletter"), QStringLiteral("bounces@news.example.org"));
    run.addAccount(2, QStringLiteral("Shop orders"), QStringLiteral("returns@shop.example.org"));
    if (!run.start())
        return 1;
    frmMain *main = run.main();
    QTreeWidgetItem *node = run.node(QStringLiteral("Shop orders"));
    main->activateWindow();
    settle();
    const QPoint at = run.tree()->tviewFolder->visualItemRect(node).center();
    // The context menu is a popup window of its own. It must open, or the run ends with 1, and it
    // is taken from the screen after a short wait.
    if (!run.tree()->tviewFolder_ContextMenu(at))
        return 1;
    settle();
    QTest::qWait(200);
    const QRect frame = main->frameGeometry();
    return save(main->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()), path) ? 0 : 1;
}

// Four weeks of a newsletter's archive: a send every Tuesday and Friday brings most bounces,
// the hard ones from a few worn-out domains.
void archiveFourWeeks(int seqNumber)
{
    const QStringList hardDomains = {QStringLiteral("oldmail.example.net"), QStringLiteral("post.example.de"),
                                     QStringLiteral("campus.example.edu"), QStringLiteral("isp.example.com"),
                                     QStringLiteral("corp.example.org"), QStringLiteral("webpost.example"),
                                     QStringLiteral("mail.example.fr")};
    const QList<std::pair<const char *, int>> shares = {{"hard", 5}, {"soft", 8}, {"policy", 2}, {"complaint", 1},
                                                          {"unknown", 1}};
    OpenAccountDatabase account(seqNumber);
    // A linear congruential generator with a fixed seed, so every run produces the same archive.
    // next(below) takes bits 16 and up of the state modulo `below`, giving 0 to below - 1.
    quint32 random = 20261109;
    const auto next = [&random](int below) {
        random = random * 1103515245u + 12345u;
        return int((random >> 16) % quint32(below));
    };
    int number = 0;
    const QDate first(2026, 11, 9);
    for (QDate day = first; day < first.addDays(28); day = day.addDays(1)) {
        // Qt numbers Monday as 1, so send days are Tuesday and Friday. They get 14 to 23 messages;
        // other days get 1 to 4.
        const bool send = day.dayOfWeek() == 2 || day.dayOfWeek() == 5;
        const int messages = send ? 14 + next(10) : 1 + next(4);
        for (int m = 0; m < messages; ++m) {
            ArchiveEntry entry;
            entry.received = QDateTime(day, QTime(6 + next(16), next(60)));
            entry.serverId = QStringLiteral("uidl:%1").arg(++number);
            entry.outcome = ArchiveOutcome::Bounce;
            // pick runs from 0 to 16 across the shares, which sum to 17, so a class is chosen in
            // proportion to its share. For example, pick = 14 passes hard (14 → 9) and soft (9 →
            // 1), then 1 < 2 selects policy.
            int pick = next(17);
            QString bounceClass;
            for (const auto &[name, share] : shares) {
                if (bounceClass.isEmpty() && pick < share)
                    bounceClass = QLatin1String(name);
                pick -= share;
            }
            // Squared: the first domains of the list take most of the hard bounces.
            const int domain = next(hardDomains.size()) * next(hardDomains.size()) / hardDomains.size();
            // Each archived bounce names one address, made unique by the running message number.
            entry.addresses.push_back({QStringLiteral("reader%1@%2").arg(number).arg(hardDomains[domain]), bounceClass,
                                       QString(), QString()});
            entry.text = "archived";
            ArchiveStore::add(account.db, entry);
        }
    }
}

// The trends window of an account with four weeks of archive.
int trendsPicture(const char *path)
{
    DesktopFixture run;
    run.addAccount(1, QStringLiteral("Newsletter"), QStringLiteral("bounces@news.example.org"));
    archiveFourWeeks(1);
    if (!run.start())
        return 1;
    run.clickNode(run.node(QStringLiteral("Newsletter")));
    run.tree()->mnuTreeShowTrends->trigger();
    frmTrends *trends = nullptr;
    // Looks for a visible frmTrends among the top-level windows; if several match, the last one
    // found is used.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<frmTrends *>(window); found && found->isVisible())
            trends = found;
    if (!trends)
        return 1;
    trends->activateWindow();
    settle();
    return save(trends->grab(), path) ? 0 : 1;
}

// An account whose archive holds three reports naming anna.berg, one naming others, and three
// messages nobody recognised.
bool addEvidence(DesktopFixture &run)
{
    run.addAccount(1, QStringLiteral("Newsletter"), QStringLiteral("bounces@news.example.org"));
    // The addresses exist before their archived reports are added, so the list and its bounce
    // history agree.
    addAddresses(1, QStringLiteral("Newsletter"),
                 {{QStringLiteral("anna.berg@mail.example.com"), 4, QStringLiteral("hard"), QStringLiteral("5.1.1")},
                  {QStringLiteral("bjorn@example.org"), 1, QStringLiteral("soft"), QStringLiteral("4.2.2")},
                  {QStringLiteral("c.dupont@post.example.net"), 2, QStringLiteral("policy"), QStringLiteral("5.7.1")}});
    const auto anna = [](const char *bounceClass, const char *status, const char *diagnostic) {
        return ArchivedAddress{QStringLiteral("anna.berg@mail.example.com"), QLatin1String(bounceClass),
                               QLatin1String(status), QLatin1String(diagnostic)};
    };
    addArchived(1, {
        sampleBounce(QStringLiteral("2026-11-21 08:12"), {anna("soft", "4.2.2", "452 4.2.2 Mailbox full")}),
        sampleBounce(QStringLiteral("2026-11-28 08:10"),
                     {{QStringLiteral("bjorn@example.org"), QStringLiteral("soft"), QStringLiteral("4.2.2"),
                       QStringLiteral("452 4.2.2 Over quota")},
                      {QStringLiteral("c.dupont@post.example.net"), QStringLiteral("policy"), QStringLiteral("5.7.1"),
                       QStringLiteral("550 5.7.1 Message rejected by policy")}}),
        sampleBounce(QStringLiteral("2026-12-05 08:14"), {anna("soft", "4.2.2", "452 4.2.2 Mailbox full")}),
        sampleBounce(QStringLiteral("2026-12-12 08:11"),
                     {{QStringLiteral("c.dupont@post.example.net"), QStringLiteral("policy"), QStringLiteral("5.7.1"),
                       QStringLiteral("550 5.7.1 Message rejected by policy")},
                      anna("hard", "5.1.1", "550 5.1.1 <anna.berg@mail.example.com>: Recipient address rejected: "
                                            "User unknown")}),
        sampleUnrecognised(QStringLiteral("2026-12-03 17:40"), QStringLiteral("Lena Holm <lena@example.se>"),
                           QStringLiteral("Re: December newsletter"),
                           {QStringLiteral("Hi,"), QString(), QStringLiteral("please send the newsletter to my new "
                                                                             "address lena.holm@example.se instead."),
                            QString(), QStringLiteral("Thanks, Lena")}),
        sampleUnrecognised(QStringLiteral("2026-12-09 06:02"), QStringLiteral("postmaster@example.org"),
                           QStringLiteral("Delivery delayed"),
                           {QStringLiteral("Your message is still queued and will be retried."),
                            QStringLiteral("No action is required on your part.")}),
        sampleUnrecognised(QStringLiteral("2026-12-14 11:25"), QStringLiteral("Shop orders <orders@shop.example.com>"),
                           QStringLiteral("Your order 1042 has shipped"),
                           {QStringLiteral("Your order 1042 has shipped and arrives on Thursday.")}),
    });
    // Started only after all data is in place, so the screens open on it.
    return run.start();
}

// The archived bounces of one address, their latest selected; with `unrecognised` the account's
// unrecognised mail instead, opened from the account tree.
int evidencePicture(const char *path, bool unrecognised)
{
    DesktopFixture run;
    if (!addEvidence(run))
        return 1;
    auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
    if (!admin)
        return 1;
    QWidget *window = nullptr;
    if (unrecognised) {
        // The unrecognised-mail window is opened from the account tree's menu, with the account as
        // the current item. It is then looked up as a child of the admin screen.
        run.tree()->tviewFolder->setCurrentItem(run.node(QStringLiteral("Newsletter")));
        run.tree()->mnuTreeUnrecognised->trigger();
        window = admin->findChild<frmUnrecognisedMail *>();
    } else {
        const QList<QTreeWidgetItem *> found =
            admin->AdminListView->findItems(QStringLiteral("anna.berg@mail.example.com"), Qt::MatchExactly);
        if (found.isEmpty())
            return 1;
        // The address is made current before the menu action, so the action opens the bounces of
        // that address.
        admin->AdminListView->setCurrentItem(found.first());
        admin->mnuShowBounces->trigger();
        window = admin->findChild<frmAddressBounces *>();
    }
    if (!window)
        return 1;
    window->activateWindow();
    settle();
    return save(window->grab(), path) ? 0 : 1;
}

// The mail-server frame of a Microsoft 365 mailbox signed in with OAuth 2.0.
int signInPicture(const char *path)
{
    DesktopFixture run;
    run.addAccount(1, QStringLiteral("Newsletter"), QStringLiteral("bounces@news.example.org"));
    run.addAccount(2, QStringLiteral("Shop orders"), QStringLiteral("returns@shop.example.org"));
    // The refresh token only has to be there for the frame to say who signed in.
    run.execute(QStringLiteral("Update tblAccounts set Pop3Server = 'outlook.office365.com', Pop3Port = 995, "
                               "Login = Email, Password = '', Secure = 'NO', SignInMethod = 'OAuth2', "
                               "OAuthProvider = 'microsoft365', OAuthRefreshToken = 'stored', OAuthUser = Email, "
                               "NeedsSignIn = 0 where SeqNumber = 1"));
    if (!run.start())
        return 1;
    frmMain *main = run.main();
    run.tree()->tviewFolder->expandItem(run.node(QStringLiteral("Newsletter")));
    run.clickNode(run.node(QStringLiteral("Newsletter"), QStringLiteral("Mail Server")));
    // Tall enough for the frame's fields without their scroll bar.
    main->resize(main->width(), main->height() + 120);
    main->activateWindow();
    settle();
    return save(main->grab(), path) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Takes the output path, then an optional menu item name, then an optional state.
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <output.png> [menu item to open first] [smallest|shutting-down|check-run|admin|export|export-server|search|removal|tree-menu|trends|evidence|unrecognised|sign-in]\n",
                     argv[0]);
        return 2;
    }
    // The Fusion style makes the pictures look the same on any desktop.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QTemporaryDir userFolders;
    // Must come before any window or settings access. The temporary folder lives until main
    // returns.
    DesktopFixture::isolateUserFolders(userFolders.path());
    const QString menuItem = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString state = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    // Each named state has its own picture function. Any other state, including none, falls
    // through to accountsPicture, which handles "smallest" and "shutting-down" itself and is the
    // only user of the menu item.
    if (state == QLatin1String("export") || state == QLatin1String("export-server"))
        return exportPicture(argv[1], state == QLatin1String("export-server"));
    if (state == QLatin1String("evidence") || state == QLatin1String("unrecognised"))
        return evidencePicture(argv[1], state == QLatin1String("unrecognised"));
    if (state == QLatin1String("search"))
        return searchPicture(argv[1]);
    if (state == QLatin1String("removal"))
        return removalPicture(argv[1]);
    if (state == QLatin1String("sign-in"))
        return signInPicture(argv[1]);
    if (state == QLatin1String("tree-menu"))
        return treeMenuPicture(argv[1]);
    if (state == QLatin1String("trends"))
        return trendsPicture(argv[1]);
    if (state == QLatin1String("check-run") || state == QLatin1String("admin"))
        return checkRunPicture(argv[1], state == QLatin1String("admin"));
    return accountsPicture(argv[1], menuItem, state);
}

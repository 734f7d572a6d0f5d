// The administration screen on a large account, offscreen.
//
//   admin_bench [addresses] [page size ...]     (default: 100000 addresses, page sizes 1000 and 10)
//
// Fills one account database with the addresses, starts the desktop program on it and times,
// for each page size: opening the list (a click on the account while another screen is shown),
// "Next>" page by page up to the last page (the last 200 pages of a longer list), and "Refresh". Each action includes the repaint
// that follows it (opening judges every address by the removal rule, from the bounces kept for
// it: one a day for the last Rate days, at most 30). Then the list's own actions: the first and the next page, the last page,
// searches (start, middle, no hit), the order of each column both ways (and its last page), and
// deleting a selected page. The same actions are timed again while a second process writes addresses
// into the same database in transactions, as a check run does. Last, 10000 lines go through the
// real-time display through the check run's relay, which lets the window process its events
// before each line. The writer
// is this program started again with --writer: it adds a row about every millisecond inside one
// long transaction committed every 2000 rows, as a check run holds its scan transaction.

#include "tests/admin/AccountFiles.h"
#include "data/CDBConnection.h"
#include "checking/CheckRunController.h"
#include "data/DataSources.h"
#include "tests/desktop/DesktopFixture.h"
#include "data/InstallSettings.h"
#include "data/ProgramFolder.h"
#include "data/Query.h"
#include "admin/frmAdmin.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QThread>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kAccount = QStringLiteral("Bench");

// The bounces the account's database keeps for the removal rule.
int bouncesKept()
{
    OpenAccountDatabase account(1);
    return selectSnapshot(account.db, QStringLiteral("Select Count(*) from tblBounces")).value(0, 0).toInt();
}
constexpr int kWalkedPages = 200;

struct Timing
{
    std::vector<double> ms;

    void add(double value) { ms.push_back(value); }
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double total() const
    {
        double sum = 0;
        for (double value : ms)
            sum += value;
        return sum;
    }
};

// Runs `action` and the event processing (layout, paint) it causes; milliseconds.
double timed(const std::function<void()> &action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    QApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

void die(const QString &why)
{
    std::fprintf(stderr, "admin_bench: %s\n", qPrintable(why));
    std::exit(1);
}

// The writer mode: adds addresses to account 1 of `folder` as a check run does, inside one long
// transaction committed every 2000 rows, about a row a millisecond, until killed.
int writeForever(const QString &folder)
{
    setProgramFolder(folder);
    InstallSettings::reload();
    QSqlDatabase db = openFileDataSource(fileDsnConnectionString(programPath(QStringLiteral("DSN1.dsn"))),
                                         QStringLiteral("admin"), InstallSettings::databasePassword());
    std::printf("writing\n");
    std::fflush(stdout);
    for (int batch = 0;; ++batch) {
        beginTransaction(db);
        for (int i = 0; i < 2000; ++i) {
            const QString email = QStringLiteral("w%1.%2@example.net").arg(batch).arg(i);
            BouncedAddressStore::addAddresses(db, kAccount, {{email, 1}});
            QThread::msleep(1);
        }
        commitTransaction(db);
    }
}

struct ListFigures
{
    Timing open, next, refresh;
    double lastPage = 0;
};

ListFigures measureList(DesktopFixture &run, int rounds)
{
    ListFigures figures;
    QAction *help = run.main()->findChild<QAction *>(QStringLiteral("mnuProgramHelp"));
    for (int round = 0; round < rounds; ++round) {
        help->trigger();
        QApplication::processEvents();
        figures.open.add(timed([&] { run.clickNode(run.node(kAccount)); }));
        frmAdmin *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
        if (!admin || admin->CurrentPage != 1)
            die(QStringLiteral("the list did not open"));
        // Beyond 200 pages the walk starts 200 pages before the end: every step costs about the
        // same, and the deepest steps are the dearest.
        if (admin->PageCount > kWalkedPages)
            admin->CurrentPage = admin->PageCount - kWalkedPages;
        while (admin->cmdNext->isEnabled())
            figures.next.add(timed([&] { admin->cmdNext->click(); }));
        figures.lastPage = figures.next.ms.empty() ? 0 : figures.next.ms.back();
        if (admin->CurrentPage != admin->PageCount)
            die(QStringLiteral("paging stopped before the last page"));
        figures.refresh.add(timed([&] { admin->cmdRefreshList->click(); }));
    }
    return figures;
}

// One line of the table of the list's actions.
struct ActionFigures
{
    QString action;
    Timing time;
    int rows = 0;      // lines the list shows after it
    QString label;     // the page label after it
};

void printActions(const QVector<ActionFigures> &actions)
{
    std::printf("  %-34s %10s %10s %6s  %s\n", "action", "median ms", "max ms", "lines", "page label");
    for (const ActionFigures &a : actions)
        std::printf("  %-34s %10.1f %10.1f %6d  %s\n", qPrintable(a.action), a.time.median(), a.time.max(), a.rows,
                    qPrintable(a.label));
}

// The list's actions on the account, each `rounds` times from the same start.
QVector<ActionFigures> measureActions(DesktopFixture &run, int rounds)
{
    QVector<ActionFigures> figures;
    run.clickNode(run.node(kAccount));
    frmAdmin *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
    QHeaderView *header = admin->AdminListView->header();
    const auto measure = [&](const QString &name, const std::function<void()> &prepare,
                             const std::function<void()> &action) {
        ActionFigures f;
        f.action = name;
        for (int round = 0; round < rounds; ++round) {
            prepare();
            QApplication::processEvents();
            f.time.add(timed(action));
        }
        f.rows = admin->AdminListView->topLevelItemCount();
        f.label = admin->lblListView1->text();
        figures.push_back(f);
    };
    const auto searchFor = [&](const QString &text) {
        return [admin, text] {
            admin->txtSearch->setText(text);
            admin->tmrSearch_Timer();
        };
    };
    const auto nothing = [] {};
    const auto toFirstPage = [&] { admin->cmdRefreshList->click(); };
    const auto beforeLastPage = [&] {
        admin->cmdRefreshList->click();
        admin->CurrentPage = admin->PageCount - 1;
    };
    const auto next = [&] { admin->cmdNext->click(); };

    measure(QStringLiteral("first page (Refresh)"), nothing, toFirstPage);
    measure(QStringLiteral("next page"), toFirstPage, next);
    measure(QStringLiteral("last page"), beforeLastPage, next);
    const std::pair<const char *, const char *> searches[] = {
        {"search start \"a00012\"", "a00012"},
        {"search middle \"4242@\"", "4242@"},
        {"search middle \"EXAMPLE\" (all)", "EXAMPLE"},
        {"search no hit \"zzz\"", "zzz"},
    };
    for (const auto &[name, text] : searches) {
        measure(QLatin1String(name), searchFor(QString()), searchFor(QLatin1String(text)));
        measure(QLatin1String(name) + QStringLiteral(", next page"), [&] { admin->cmdRefreshList->click(); }, next);
    }
    searchFor(QString())();
    const char *columns[] = {"address", "recurrence", "class", "status"};
    for (int column = 0; column < 4; ++column) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            const QString name = QStringLiteral("sort %1 %2").arg(QLatin1String(columns[column]),
                                                                  order == Qt::AscendingOrder ? "up" : "down");
            const Qt::SortOrder other = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
            measure(name, [&] { header->setSortIndicator(column == 0 ? 1 : 0, other); },
                    [&] { header->setSortIndicator(column, order); });
            measure(name + QStringLiteral(", last page"), beforeLastPage, next);
        }
    }
    header->setSortIndicator(0, Qt::AscendingOrder);
    measure(QStringLiteral("delete a selected page"),
            [&] {
                admin->cmdRefreshList->click();
                admin->AdminListView->selectAll();
                run.seam.answers.enqueue(MsgAnswer::Yes);   // the question
            },
            [&] { admin->DeleteSelectedAddresses(); });
    return figures;
}

void printList(const char *what, const ListFigures &f, int pages)
{
    std::printf("  %-26s open %6.1f ms (max %6.1f)   next %6.2f ms (max %6.1f; to the last of %d pages %6.1f)"
                "   refresh %6.1f ms (max %6.1f)\n",
                what, f.open.median(), f.open.max(), f.next.median(), f.next.max(), pages, f.lastPage,
                f.refresh.median(), f.refresh.max());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        return writeForever(QString::fromLocal8Bit(argv[2]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int addresses = args.isEmpty() ? 100000 : args[0].toInt();
    QList<int> pageSizes;
    for (int i = 1; i < args.size(); ++i)
        pageSizes << args[i].toInt();
    if (pageSizes.isEmpty())
        pageSizes = {1000, 10};

    QTemporaryDir userFolders;
    DesktopFixture::isolateUserFolders(userFolders.path());
    QVector<AddressRow> rows = numberedAddresses(addresses);
    const QString classes[] = {QStringLiteral("hard"), QStringLiteral("soft"), QStringLiteral("policy"),
                               QStringLiteral("complaint"), QStringLiteral("unknown")};
    const QString statuses[] = {QStringLiteral("5.1.1"), QStringLiteral("4.2.2"), QStringLiteral("5.7.1")};
    for (int i = 0; i < rows.size(); ++i) {
        rows[i].Rate = qint16(1 + i % 20);
        rows[i].bounceClass = classes[i % 5];
        rows[i].lastStatus = statuses[i % 3];
    }

    for (int pageSize : pageSizes) {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        run.setSettings(QStringLiteral("DisplayMail = %1").arg(pageSize));
        QElapsedTimer fill;
        fill.start();
        addAddresses(1, kAccount, rows);
        const double fillMs = fill.nsecsElapsed() / 1e6;
        // The removal rule reads each address's bounces when the list opens: one a day for the
        // last Rate days (at most 30), of the address's class, so that about a fifth go.
        {
            OpenAccountDatabase account(1);
            executeStatement(account.db,
                             QStringLiteral("With Recursive days(n) As (Select 1 Union All Select n + 1 from days "
                                            "where n < 30) Insert into tblBounces (AccountName, Email, Bounced, "
                                            "BounceClass) Select AccountName, Email, DateTime('now', 'localtime', "
                                            "'-' || n || ' days'), BounceClass from tblAddresses Join days On "
                                            "n <= Rate"));
        }
        if (!run.start())
            die(QStringLiteral("the program did not start"));
        const int pages = (addresses + pageSize - 1) / pageSize;
        const int rounds = 5;
        std::printf("%d addresses (stored in %.0f ms) with %d bounces kept for the removal rule, page size %d, "
                    "%d pages:\n",
                    addresses, fillMs, bouncesKept(), pageSize,
                    pages);
        printList("quiet database", measureList(run, rounds), pages);
        std::printf("  the list's actions (%d rounds each):\n", rounds);
        printActions(measureActions(run, rounds));
        run.seam.shown.clear();

        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), run.folder.path()});
        if (!writer.waitForReadyRead(30000))
            die(QStringLiteral("the writer did not start"));
        printList("while a check run writes", measureList(run, rounds), pages);
        writer.kill();
        writer.waitForFinished();
    }

    DesktopFixture run;
    run.addAccount(1, kAccount);
    if (!run.start())
        die(QStringLiteral("the program did not start"));
    frmAdmin *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
    const int lines = 10000;
    QElapsedTimer display;
    display.start();
    Timing perLine;
    for (int i = 0; i < lines; ++i) {
        perLine.add(timed([&] {
            run.program.ShowStatusInAdmin(QStringLiteral("Saving Email: a%1@example.org").arg(i), i % 2 ? 0 : 16711680);
        }));
    }
    std::printf("real-time display: %d lines in %.0f ms, %.3f ms a line (max %.1f), %d lines shown\n", lines,
                display.nsecsElapsed() / 1e6, perLine.median(), perLine.max(),
                admin->LogListView->topLevelItemCount());
    return 0;
}

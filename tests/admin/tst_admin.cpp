/*
 * Tests the account administration screen through the running program. It covers the paged address
 * list with its total, colours, columns, search, sorting, copy and deletion; the check switch; the
 * mail-server details with their validation, password protection and port; and the real-time
 * display and the stored log. Each test builds a DesktopFixture with one account named kAccount,
 * puts rows into that account's database with the AccountFiles helpers, starts on a chosen tree
 * node, and drives the frmAdmin widgets by click, key or direct call. Message boxes go through
 * run.seam: its queued answers must be in place before the action that asks, and its recorded
 * texts, icons and default answers are what the tests compare.
 */
#include "tests/admin/AccountFiles.h"
#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "tests/admin/AdminSuite.h"
#include "tests/desktop/DesktopFixture.h"
#include "data/PasswordProtection.h"
#include "data/VandrelError.h"
#include "admin/ExportBouncedFrame.h"
#include "admin/frmAdmin.h"
#include "kit/SpinButtons.h"
#include "data/AccountDatabaseAccess.h"
#include "data/Query.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QClipboard>
#include <QScreen>
#include <QWindow>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Quotes, blanks and letters beyond ASCII, as a user may name an account.
const QString kAccount = QStringLiteral("Café \"Zoë\" O'Neil");

// The colour expected for addresses seen ten times or more, for a selected ON option and for log
// lines written in red.
const QColor kRed(255, 0, 0);

// The texts around deleting addresses.
const QString kStopToDeleteQuestion = QStringLiteral("System is currently checking bounced mails\r"
                                                     "Do you want to stop checking mails and delete e-mail addresses?");
// Shown after a successful delete-all and after a successful delete of the selected addresses,
// with or without a check stopped first.
const QString kDeletedMessage = QStringLiteral("Successfully deleted e-mail addresses!");

// Looked up again on every call, because deleting or changing the account can replace the screen
// object.
frmAdmin *adminScreen()
{
    return screens().screenAs<frmAdmin>(ScreenAdmin);
}

// Starts the program and clicks the node `child` of the account (none: the account's own).
frmAdmin *startOn(DesktopFixture &run, const QString &child = QString())
{
    // Returns null when the program fails to start, so each caller's QVERIFY(admin) stops the
    // test.
    if (!run.start())
        return nullptr;
    if (!child.isEmpty())
        run.clickNode(run.node(kAccount, child));
    return adminScreen();
}

// Reads one column of each top-level line, in display order.
QStringList listTexts(const QTreeWidget *list, int column = 0)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

// The colour a list line was given; invalid when it keeps the list's own colour.
QColor lineColour(const QTreeWidgetItem *item, int column = 0)
{
    // A line left with its default foreground has no brush style; this becomes an invalid colour,
    // so a test can tell an untouched line from one set explicitly to black.
    const QBrush brush = item->foreground(column);
    return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

QColor optionTextColour(const QRadioButton *option)
{
    // Reads the active palette's window-text colour, which is where the screen shows ON in red.
    return option->palette().color(QPalette::Active, QPalette::WindowText);
}

// The field name is pasted into the SQL text, while the account name goes in as a bound value, so
// the quotes in kAccount need no escaping.
QString storedField(DesktopFixture &run, const char *field)
{
    const QString select = QStringLiteral("Select %1 from tblAccounts where AccountName = ?").arg(QLatin1String(field));
    return run.settingsValue(select, {kAccount}).toString();
}

// What one page of the address list must show: the page label, the addresses in order, and whether
// the previous and next buttons are enabled.
struct PageState
{
    QString label;
    QStringList emails;
    bool backEnabled;
    bool nextEnabled;
};

void comparePage(frmAdmin *admin, const PageState &expected)
{
    QCOMPARE(admin->lblListView1->text(), expected.label);
    QCOMPARE(listTexts(admin->AdminListView), expected.emails);
    QCOMPARE(admin->cmdPrevious->isEnabled(), expected.backEnabled);
    QCOMPARE(admin->cmdNext->isEnabled(), expected.nextEnabled);
}

// Every address of the list, page after page from the page shown.
QStringList allPages(frmAdmin *admin)
{
    // Clicking Next until it is disabled leaves the list on its last page, so a caller that goes
    // on has to page back itself.
    QStringList texts = listTexts(admin->AdminListView);
    while (admin->cmdNext->isEnabled()) {
        admin->cmdNext->click();
        texts << listTexts(admin->AdminListView);
    }
    return texts;
}

// Types `text` into the search box the way a user does, then lets its wait end.
void search(frmAdmin *admin, const QString &text)
{
    // Selecting all first makes the typed text replace the old search. An empty search is typed as
    // a Delete on the selection, which still starts the search timer.
    admin->txtSearch->selectAll();
    if (text.isEmpty())
        QTest::keyClick(admin->txtSearch, Qt::Key_Delete);
    else
        QTest::keyClicks(admin->txtSearch, text);
    // The search waits on tmrSearch; calling its slot directly ends the wait at once instead of
    // after the timer's interval.
    QVERIFY(admin->tmrSearch->isActive());
    admin->tmrSearch_Timer();
}

// A real click on the header of `column` of the address list.
void clickHeader(frmAdmin *admin, int column)
{
    QHeaderView *header = admin->AdminListView->header();
    // The point is the horizontal middle of the column's section in viewport coordinates, half-way
    // down the header.
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

// Selects the lines of the list shown at `lines`, and only them.
void selectLines(frmAdmin *admin, const QList<int> &lines)
{
    // Focus goes to the list so that Delete and Ctrl+C sent to it act on this selection.
    admin->AdminListView->clearSelection();
    for (int line : lines)
        admin->AdminListView->topLevelItem(line)->setSelected(true);
    admin->AdminListView->setFocus();
}

// Addresses whose every column sorts differently, with ties in Rate, class and status; one row
// as an earlier version stored it (no class, no status).
QVector<AddressRow> sortableRows()
{
    // The rows are in address order, a to e. Row d has Rate 12 and no class or status, so it is
    // red and sorts first by class or status in ascending order.
    return {{QStringLiteral("a@x.org"), 3, QStringLiteral("hard"), QStringLiteral("5.1.1")},
            {QStringLiteral("b@x.org"), 1, QStringLiteral("soft"), QStringLiteral("4.2.2")},
            {QStringLiteral("c@x.org"), 3, QStringLiteral("policy"), QStringLiteral("5.7.1")},
            {QStringLiteral("d@x.org"), 12},
            {QStringLiteral("e@x.org"), 2, QStringLiteral("hard"), QStringLiteral("5.1.1")}};
}

// Takes rows from `from` up to `from + count`, stopping at the end, so emails(rows, 20, 10) of 25
// rows gives the last 5.
QStringList emails(const QVector<AddressRow> &rows, int from, int count)
{
    QStringList result;
    for (int i = from; i < from + count && i < rows.size(); ++i)
        result << rows[i].Email;
    return result;
}

} // namespace

class TestAdmin : public AdminSuite
{
    Q_OBJECT

private slots:
    // --- the address list ---------------------------------------------------------------------

    void pagesThroughTheList()
    {
        // 25 addresses at 10 a page make three pages of 10, 10 and 5, so Next is disabled on the
        // third.
        DesktopFixture run;
        run.addAccount(4, kAccount);
        run.setSettings(QStringLiteral("DisplayMail = 10"));
        const QVector<AddressRow> rows = numberedAddresses(25);
        addAddresses(4, kAccount, rows);
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        QCOMPARE(admin->txtTotalEmails->text(), QStringLiteral("25"));

        // Each step clicks its button, or nothing for the page shown at start, and then checks the
        // whole page.
        const struct
        {
            QPushButton *click;
            PageState page;
        } steps[] = {
            {nullptr, {QStringLiteral("Page 1 of 3"), emails(rows, 0, 10), false, true}},
            {admin->cmdNext, {QStringLiteral("Page 2 of 3"), emails(rows, 10, 10), true, true}},
            {admin->cmdNext, {QStringLiteral("Page 3 of 3"), emails(rows, 20, 5), true, false}},
            {admin->cmdPrevious, {QStringLiteral("Page 2 of 3"), emails(rows, 10, 10), true, true}},
            {admin->cmdPrevious, {QStringLiteral("Page 1 of 3"), emails(rows, 0, 10), false, true}},
        };
        for (const auto &step : steps) {
            if (step.click)
                QTest::mouseClick(step.click, Qt::LeftButton);
            comparePage(admin, step.page);
        }
        // Column 1 is the recurrence, which is 1 for every numbered address here.
        QCOMPARE(listTexts(admin->AdminListView, 1), QStringList(10, QStringLiteral("1")));
        QVERIFY(run.seam.shown.isEmpty());
    }

    // An empty list shows no page label, disables both buttons, and keeps the page count and the
    // current page at 0.
    void anAccountWithoutAddresses()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        QCOMPARE(admin->txtTotalEmails->text(), QStringLiteral("0"));
        comparePage(admin, {QString(), {}, false, false});
        QCOMPARE(admin->PageCount, 0);
        QCOMPARE(admin->CurrentPage, 0);
        QVERIFY(run.seam.shown.isEmpty());
    }

    // The boundary is 10: 9 keeps the list's own colour, while 10 and the largest qint16 turn red.
    void recurringAddressesAreRed_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("red");
        QTest::newRow("9") << 9 << false;
        QTest::newRow("10") << 10 << true;
        QTest::newRow("32767") << 32767 << true;
    }

    void recurringAddressesAreRed()
    {
        QFETCH(int, rate);
        QFETCH(bool, red);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        addAddresses(1, kAccount, {{QStringLiteral("x@example.org"), qint16(rate)}});
        QVERIFY(run.start());
        const QTreeWidgetItem *item = adminScreen()->AdminListView->topLevelItem(0);
        QCOMPARE(item->text(1), QString::number(rate));
        // Either every column of the line is red, or none has a colour of its own.
        for (int column = 0; column < item->columnCount(); ++column) {
            QCOMPARE(lineColour(item, column) == kRed, red);
            QCOMPARE(lineColour(item, column).isValid(), red);
        }
    }

    // Beside the recurrence: the class and the status of the latest bounce; its time on the tip.
    void listShowsClassAndStatus_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("hard") << "hard" << "5.1.1" << "hard";
        QTest::newRow("soft") << "soft" << "4.2.2" << "soft";
        QTest::newRow("policy") << "policy" << "5.7.1" << "policy";
        QTest::newRow("complaint") << "complaint" << "" << "complaint";
        QTest::newRow("unknown") << "unknown" << "" << "unknown";
        // Empty class and status stand for a row stored before classes existed.
        QTest::newRow("stored by an earlier version") << "" << "" << "";
    }

    void listShowsClassAndStatus()
    {
        QFETCH(QString, stored);
        QFETCH(QString, status);
        QFETCH(QString, shown);
        // A row without a class gets no bounce time, so its tooltips mention none.
        const QString when = stored.isEmpty() ? QString() : QStringLiteral("2024-03-01 09:15:00");
        DesktopFixture run;
        run.addAccount(1, kAccount);
        addAddresses(1, kAccount, {{QStringLiteral("x@example.org"), 3, stored, status, when}});
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        const QTreeWidgetItem *header = admin->AdminListView->headerItem();
        QCOMPARE(header->text(2), QStringLiteral("Class"));
        QCOMPARE(header->text(3), QStringLiteral("Status"));
        QCOMPARE(header->text(4), QStringLiteral("Remove"));
        QCOMPARE(admin->AdminListView->columnCount(), 5);
        const QTreeWidgetItem *item = admin->AdminListView->topLevelItem(0);
        QCOMPARE(item->text(0), QStringLiteral("x@example.org"));
        QCOMPARE(item->text(1), QStringLiteral("3"));
        QCOMPARE(item->text(2), shown);
        QCOMPARE(item->text(3), status);
        // Counted before the bounces were kept one by one: nothing for the rule.
        QCOMPARE(item->text(4), QString());
        const QString bounced = when.isEmpty() ? QString() : QStringLiteral("Last bounced ") + when;
        // The address column's tooltip is the address, followed on a new line by "Last bounced"
        // and the time when one is stored; the other columns show only that time line, or nothing.
        QCOMPARE(item->toolTip(0), bounced.isEmpty() ? item->text(0) : item->text(0) + QLatin1Char('\n') + bounced);
        for (int column = 1; column < 5; ++column)
            QCOMPARE(item->toolTip(column), bounced);
        QVERIFY(run.seam.shown.isEmpty());
    }

    // A database of the version before the classes gains their columns when its list is shown,
    // keeps its rows, and its list pages and deletes as before.
    void listOfAnEarlierVersionsDatabase()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        run.setSettings(QStringLiteral("DisplayMail = 2"));
        // Three addresses with Rate 12 in the old layout, shown two to a page.
        makeEarlierVersionAddresses(1, kAccount, numberedAddresses(3, 12));
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        QCOMPARE(admin->txtTotalEmails->text(), QStringLiteral("3"));
        comparePage(admin, {QStringLiteral("Page 1 of 2"), emails(numberedAddresses(3), 0, 2), false, true});
        admin->cmdNext->click();
        comparePage(admin, {QStringLiteral("Page 2 of 2"), emails(numberedAddresses(3), 2, 1), true, false});
        const QTreeWidgetItem *item = admin->AdminListView->topLevelItem(0);
        QCOMPARE(item->text(1), QStringLiteral("12"));
        QCOMPARE(item->text(2), QString());
        QCOMPARE(item->text(3), QString());
        // Rate 12 is at least 10, so the line is red even without a class.
        QCOMPARE(lineColour(item), kRed);
        {
            // Opened in its own scope so that this connection is closed again before the screen
            // deletes from the database.
            OpenAccountDatabase account(1);
            const QStringList columns = addressColumns(account.db);
            // Showing the list has added the class, status, bounce-time and count columns.
            for (const char *column : {"BounceClass", "LastStatus", "LastBounced", "HardCount", "UnknownCount"})
                QVERIFY2(columns.contains(QLatin1String(column)), column);
        }
        QVERIFY(run.seam.shown.isEmpty());

        // The queued Yes answers the delete-all question, which also empties a table upgraded from
        // the old layout.
        run.seam.answers.enqueue(MsgAnswer::Yes);
        admin->cmdDelete->click();
        QCOMPARE(OpenAccountDatabase(1).addressCount(), 0);
        QCOMPARE(admin->AdminListView->topLevelItemCount(), 0);
    }

    // Until its upgrade can run (another program writing), such a database is read as it is.
    void pagesOfANotYetUpgradedDatabase()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        // Only the test's connection is used: AddressPages reads the old table directly, with no
        // screen and no upgrade running.
        OpenAccountDatabase account(1);
        makeEarlierVersionAddresses(account.db, kAccount, numberedAddresses(3, 4));
        AddressPages pages;
        pages.open(account.db, kAccount);
        pages.setPageSize(2);
        // Pages count from 1, and page 2 at two a page holds only the third address.
        const QVector<AddressRow> rows = pages.page(account.db, 2);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].Email, numberedAddresses(3)[2].Email);
        QCOMPARE(rows[0].Rate, qint16(4));
        QVERIFY(rows[0].bounceClass.isEmpty());
        QVERIFY(rows[0].lastStatus.isEmpty());
        // Reading leaves the table in its old layout, without a class column.
        QVERIFY(!addressColumns(account.db).contains(QStringLiteral("BounceClass")));
    }

    // A list beyond 16-bit counts: the total, the page count and the last page.
    void listsBeyond32767Addresses_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QString>("firstLabel");
        QTest::addColumn<int>("nextClicks");
        QTest::addColumn<QString>("lastLabel");
        QTest::addColumn<int>("lastPageItems");
        // 32770 addresses at one a page make 32770 pages, and two clicks reach page 3.
        QTest::newRow("a page of 1") << 1 << QStringLiteral("Page 1 of 32770") << 2
                                     << QStringLiteral("Page 3 of 32770") << 1;
        // At 10000 a page there are 4 pages, the last holding 32770 - 30000 = 2770 addresses.
        QTest::newRow("a page of 10000") << 10000 << QStringLiteral("Page 1 of 4") << 3
                                         << QStringLiteral("Page 4 of 4") << 2770;
    }

    void listsBeyond32767Addresses()
    {
        QFETCH(int, pageSize);
        QFETCH(QString, firstLabel);
        QFETCH(int, nextClicks);
        QFETCH(QString, lastLabel);
        QFETCH(int, lastPageItems);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        run.setSettings(QStringLiteral("DisplayMail = %1").arg(pageSize));
        // 32770 is more than a qint16 can hold, so the total, the page count and the offsets must
        // be kept in wider types.
        const QVector<AddressRow> rows = numberedAddresses(32770);
        addAddresses(1, kAccount, rows);
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        QCOMPARE(admin->txtTotalEmails->text(), QStringLiteral("32770"));
        QCOMPARE(admin->lblListView1->text(), firstLabel);
        for (int i = 0; i < nextClicks; ++i)
            admin->cmdNext->click();
        QCOMPARE(admin->lblListView1->text(), lastLabel);
        QCOMPARE(admin->AdminListView->topLevelItemCount(), lastPageItems);
        // The first line of the page reached is the address at index clicks × pageSize, for
        // example 3 × 10000 = 30000.
        const int first = nextClicks * pageSize;
        QCOMPARE(admin->AdminListView->topLevelItem(0)->text(0), rows[first].Email);
        QVERIFY(run.seam.shown.isEmpty());
    }

    // Addresses a check stores meanwhile appear after "Refresh", not while paging or on a
    // click on another node of the same account.
    void listKeepsItsRowsUntilRefresh()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        run.setSettings(QStringLiteral("DisplayMail = 2"));
        // Three addresses at two a page, so page 2 holds only the third.
        addAddresses(1, kAccount, numberedAddresses(3));
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        admin->cmdNext->click();
        QCOMPARE(admin->lblListView1->text(), QStringLiteral("Page 2 of 2"));

        // Sorts before every other address, so it would shift every page.
        addAddresses(1, kAccount, {{QStringLiteral("0first@example.org"), 1}});
        admin->cmdPrevious->click();
        QCOMPARE(listTexts(admin->AdminListView), emails(numberedAddresses(3), 0, 2));
        admin->cmdNext->click();
        QCOMPARE(listTexts(admin->AdminListView), emails(numberedAddresses(3), 2, 1));
        run.clickNode(run.node(kAccount, QStringLiteral("Log File")));
        QCOMPARE(admin->txtTotalEmails->text(), QStringLiteral("3"));
        QCOMPARE(admin->lblListView1->text(), QStringLiteral("Page 2 of 2"));

        // Refresh reads the table again: the total becomes 4, and the list goes back to page 1
        // with the new address at the top.
        admin->cmdRefreshList->click();
        QCOMPARE(admin->txtTotalEmails->text(), QStringLiteral("4"));
        QCOMPARE(admin->lblListView1->text(), QStringLiteral("Page 1 of 2"));
        QCOMPARE(admin->AdminListView->topLevelItem(0)->text(0), QStringLiteral("0first@example.org"));
    }

    void deleteAll_data()
    {
        QTest::addColumn<bool>("checking");
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("cancels");
        QTest::addColumn<int>("addressesLeft");
        // The account name is quoted without added quotes, so kAccount's own quotes appear as they
        // are.
        const QString question = QStringLiteral("Do you want to delete the complete e-mail addresses\rin Account: ")
            + kAccount + QStringLiteral("?");
        const QString stopQuestion = kStopToDeleteQuestion;
        const QString deleted = kDeletedMessage;
        // The columns are: whether a check runs, the answer to the first question, the texts shown
        // in order, the expected cancel count, and how many of the 3 addresses are left.
        QTest::newRow("No") << false << MsgAnswer::No << QStringList{question} << 0 << 3;
        QTest::newRow("Yes") << false << MsgAnswer::Yes << QStringList{question, deleted} << 0 << 0;
        QTest::newRow("checking, No")
            << true << MsgAnswer::No
            << QStringList{stopQuestion, QStringLiteral("Mails cannot be deleted while checking bounces")} << 0 << 3;
        // Agreeing to stop the check is the only question.
        QTest::newRow("checking, Yes") << true << MsgAnswer::Yes << QStringList{stopQuestion, deleted} << 1 << 0;
    }

    void deleteAll()
    {
        QFETCH(bool, checking);
        QFETCH(MsgAnswer, answer);
        QFETCH(QStringList, messages);
        QFETCH(int, cancels);
        QFETCH(int, addressesLeft);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        addAddresses(1, kAccount, numberedAddresses(3));
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        runningProgram().checkRun()->setCheckingRunning(checking);
        run.seam.answers.enqueue(answer);
        // A real mouse click, so the button's click handling runs as it does for a user.
        QTest::mouseClick(admin->cmdDelete, Qt::LeftButton);

        QCOMPARE(run.seam.texts(), messages);
        // Yes deletes every address: Enter must not.
        QCOMPARE(run.seam.questionDefaults(), QList<MsgAnswer>{MsgAnswer::No});
        QCOMPARE(run.engine->cancels, cancels);
        // The stored count, the total box and the number of list lines must all agree after the
        // command.
        QCOMPARE(OpenAccountDatabase(1).addressCount(), addressesLeft);
        QCOMPARE(admin->txtTotalEmails->text(), QString::number(addressesLeft));
        QCOMPARE(admin->AdminListView->topLevelItemCount(), addressesLeft);
    }


    // --- search, order, copy and delete of the address list ---------------------------------

    void searchFiltersTheList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("label");
        const QString alice = QStringLiteral("alice@example.org");
        const QString bob = QStringLiteral("Bob.Smith@Example.net");
        // Each row gives the typed text, the addresses found in list order across all pages, and
        // the first page's label; with no hit the label is empty.
        QTest::newRow("middle") << "smith" << QStringList{bob} << "Page 1 of 1";
        QTest::newRow("letter case") << "EXAMPLE." << QStringList{alice, bob} << "Page 1 of 1";
        QTest::newRow("start") << "ALI" << QStringList{alice} << "Page 1 of 1";
        // Six hits at three a page make two pages.
        QTest::newRow("end, two pages") << "@x.org"
                                        << QStringList{"a_b@x.org", "aXb@x.org", "list[1]@x.org", "o'neil@x.org",
                                                       "star*@x.org", "what?@x.org"}
                                        << "Page 1 of 2";
        QTest::newRow("no hit") << "nobody" << QStringList{} << "";
        // The wildcard characters of LIKE and GLOB (% _ * ? [) must each match only themselves.
        QTest::newRow("% is a percent sign") << "100%" << QStringList{"100%off@deals.com"} << "Page 1 of 1";
        QTest::newRow("% alone") << "%" << QStringList{"100%off@deals.com"} << "Page 1 of 1";
        QTest::newRow("_ is an underscore") << "a_b" << QStringList{"a_b@x.org"} << "Page 1 of 1";
        QTest::newRow("* is an asterisk") << "r*" << QStringList{"star*@x.org"} << "Page 1 of 1";
        QTest::newRow("? is a question mark") << "?" << QStringList{"what?@x.org"} << "Page 1 of 1";
        QTest::newRow("[ is a bracket") << "[1]" << QStringList{"list[1]@x.org"} << "Page 1 of 1";
        QTest::newRow("letters beyond ASCII") << "ZOË" << QStringList{"zoë@exämple.org"} << "Page 1 of 1";
        QTest::newRow("quote") << "o'n" << QStringList{"o'neil@x.org"} << "Page 1 of 1";
    }

    void searchFiltersTheList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QFETCH(QString, label);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        run.setSettings(QStringLiteral("DisplayMail = 3"));
        // In the list's order: letter case folded, "_" before letters.
        const QStringList stored{"100%off@deals.com", "a_b@x.org", "alice@example.org", "aXb@x.org",
                                 "Bob.Smith@Example.net", "list[1]@x.org", "o'neil@x.org", "star*@x.org",
                                 "what?@x.org", "zoa@exämple.org", "zoë@exämple.org"};
        QVector<AddressRow> rows;
        for (const QString &email : stored)
            rows.push_back({email, 1});
        addAddresses(1, kAccount, rows);
        // Another account's row in the same database is never listed.
        addAddresses(1, QStringLiteral("Other"), {{QStringLiteral("smith@other.org"), 1}});
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        // The total is the 11 addresses of kAccount; the row of the account named Other is not
        // counted.
        QCOMPARE(admin->txtTotalEmails->text(), QString::number(stored.size()));

        search(admin, text);
        QCOMPARE(admin->txtTotalEmails->text(), QString::number(found.size()));
        QCOMPARE(admin->lblListView1->text(), label);
        QCOMPARE(admin->cmdPrevious->isEnabled(), false);
        // The previous button is checked before allPages, because allPages leaves the list on its
        // last page.
        QCOMPARE(allPages(admin), found);

        // Refresh keeps the search.
        admin->cmdRefreshList->click();
        QCOMPARE(admin->txtTotalEmails->text(), QString::number(found.size()));

        // Clearing the search brings back all 11 addresses on 4 pages of 3.
        search(admin, QString());
        QCOMPARE(admin->txtTotalEmails->text(), QString::number(stored.size()));
        QCOMPARE(admin->lblListView1->text(), QStringLiteral("Page 1 of 4"));
        QCOMPARE(allPages(admin), stored);
        QVERIFY(run.seam.shown.isEmpty());
    }

    // A click on a header orders the list by its column, a second click reverses it; ties go by
    // address, and the order holds across pages and with a search.
    void sortsByEveryColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("order");
        // One click on the address column gives the reverse order, because the list starts in
        // address order.
        QTest::newRow("address, reversed") << 0 << 1 << "edcba";
        QTest::newRow("address, back") << 0 << 2 << "abcde";
        // Other columns sort in ascending order on the first click; ties such as a and c at Rate 3
        // go by address.
        QTest::newRow("recurrence") << 1 << 1 << "beacd";
        // Reversed, the ties are reversed too, so c comes before a.
        QTest::newRow("recurrence, reversed") << 1 << 2 << "dcaeb";
        QTest::newRow("class") << 2 << 1 << "daecb";
        QTest::newRow("class, reversed") << 2 << 2 << "bcead";
        QTest::newRow("status") << 3 << 1 << "dbaec";
        QTest::newRow("status, reversed") << 3 << 2 << "ceabd";
    }

    void sortsByEveryColumn()
    {
        QFETCH(int, column);
        QFETCH(int, clicks);
        QFETCH(QString, order);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        run.setSettings(QStringLiteral("DisplayMail = 2"));
        addAddresses(1, kAccount, sortableRows());
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        // Moving to page 2 first shows that sorting returns the list to page 1.
        admin->cmdNext->click();
        for (int i = 0; i < clicks; ++i)
            clickHeader(admin, column);
        // Five addresses at two a page make three pages.
        QCOMPARE(admin->lblListView1->text(), QStringLiteral("Page 1 of 3"));
        QStringList expected;
        for (QChar letter : order)
            expected << letter + QStringLiteral("@x.org");
        QCOMPARE(allPages(admin), expected);
        QCOMPARE(admin->AdminListView->header()->sortIndicatorSection(), column);

        // With a search: the same order among the addresses found.
        search(admin, QStringLiteral("b@"));
        QCOMPARE(listTexts(admin->AdminListView), QStringList{QStringLiteral("b@x.org")});
        // Searching for "@" matches all five addresses, which must come in the same order as
        // without a search.
        search(admin, QStringLiteral("@"));
        QCOMPARE(allPages(admin), expected);
        QVERIFY(run.seam.shown.isEmpty());
    }

    void copyPutsTheSelectedAddressesOnTheClipboard_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Ctrl+C") << true;
        QTest::newRow("menu") << false;
    }

    void copyPutsTheSelectedAddressesOnTheClipboard()
    {
        QFETCH(bool, byKey);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        addAddresses(1, kAccount, sortableRows());
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        // The clipboard is filled beforehand, so a copy that put nothing there would be noticed.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QVERIFY(admin->AdminListView->actions().contains(admin->mnuCopyAddresses));
        // With nothing selected, the copy command is disabled.
        QVERIFY(!admin->mnuCopyAddresses->isEnabled());
        // Selected bottom up; copied in list order.
        selectLines(admin, {3, 0, 1});
        admin->AdminListView->setCurrentItem(admin->AdminListView->topLevelItem(3), 0,
                                             QItemSelectionModel::NoUpdate);
        QVERIFY(admin->mnuCopyAddresses->isEnabled());
        if (byKey)
            QTest::keyClick(admin->AdminListView, Qt::Key_C, Qt::ControlModifier);
        else
            admin->mnuCopyAddresses->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a@x.org\nb@x.org\nd@x.org"));
        QCOMPARE(OpenAccountDatabase(1).addressCount(), 5);
        QVERIFY(run.seam.shown.isEmpty());
    }

    // The Delete key and the menu's "Delete" take the selected addresses, asked as "Delete All "
    // asks; the list stays on its page.
    void deleteSelectedAddresses_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("checking");
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("cancels");
        const QString question = QStringLiteral("Do you want to delete the selected e-mail addresses\rin Account: ")
            + kAccount + QStringLiteral("?");
        const QString stopQuestion = kStopToDeleteQuestion;
        const QString deleted = kDeletedMessage;
        const QStringList all{"a@x.org", "b@x.org", "c@x.org", "d@x.org", "e@x.org"};
        const QStringList rest{"a@x.org", "b@x.org", "e@x.org"};
        QTest::newRow("key, No") << true << false << MsgAnswer::No << QStringList{question} << all << 0;
        QTest::newRow("key, Yes") << true << false << MsgAnswer::Yes << QStringList{question, deleted} << rest << 0;
        QTest::newRow("menu, Yes") << false << false << MsgAnswer::Yes << QStringList{question, deleted} << rest
                                   << 0;
        QTest::newRow("checking, No")
            << true << true << MsgAnswer::No
            << QStringList{stopQuestion, QStringLiteral("Mails cannot be deleted while checking bounces")} << all << 0;
        QTest::newRow("checking, Yes") << true << true << MsgAnswer::Yes << QStringList{stopQuestion, deleted}
                                       << rest << 1;
    }

    void deleteSelectedAddresses()
    {
        QFETCH(bool, byKey);
        QFETCH(bool, checking);
        QFETCH(MsgAnswer, answer);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, left);
        QFETCH(int, cancels);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        run.setSettings(QStringLiteral("DisplayMail = 2"));
        addAddresses(1, kAccount, sortableRows());
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        admin->cmdNext->click();
        selectLines(admin, {0, 1});   // c and d
        runningProgram().checkRun()->setCheckingRunning(checking);
        run.seam.answers.enqueue(answer);
        if (byKey)
            QTest::keyClick(admin->AdminListView, Qt::Key_Delete);
        else
            admin->mnuDeleteAddresses->trigger();

        QCOMPARE(run.seam.texts(), messages);
        // Every first question defaults to No here, including the stop question while a check
        // runs.
        QCOMPARE(run.seam.questionDefaults(), QList<MsgAnswer>{MsgAnswer::No});
        QCOMPARE(run.engine->cancels, cancels);
        OpenAccountDatabase account(1);
        QCOMPARE(account.addressCount(), int(left.size()));
        QCOMPARE(admin->txtTotalEmails->text(), QString::number(left.size()));
        // The list stays on page 2; the page count is the remaining number at two a page, rounded
        // up, so 3 left gives (3 + 1) / 2 = 2 pages and 5 left gives 3.
        QCOMPARE(admin->lblListView1->text(), QStringLiteral("Page 2 of ") + QString::number((left.size() + 1) / 2));
        // Goes back to page 1 so that allPages reads every remaining address.
        admin->cmdPrevious->click();
        QCOMPARE(allPages(admin), left);
    }

    // After a deletion and Next>, the lines on screen are the page's, and a click on a line
    // selects and copies the address it shows.
    void rowsShownAreTheRowsClickedAfterDeleteAndNext()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        // At 40 a page, 101 addresses make three pages, and 100 still make three after one is
        // deleted.
        run.setSettings(QStringLiteral("DisplayMail = 40"));
        QVector<AddressRow> rows;
        for (int i = 0; i < 101; ++i)   // three pages once one address is gone
            rows << AddressRow{QStringLiteral("user%1@x.org").arg(i, 3, 10, QLatin1Char('0')), 1};
        addAddresses(1, kAccount, rows);
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        QWidget *window = admin->window();
        // The window must really be on screen, because the test compares the pixels shown with
        // what the list draws.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTreeWidget *list = admin->AdminListView;
        QCOMPARE(admin->lblListView1->text(), QStringLiteral("Page 1 of 3"));

        // The last lines of the page, scrolled to.
        list->scrollToBottom();
        QCoreApplication::processEvents();
        selectLines(admin, {39});
        run.seam.answers.enqueue(MsgAnswer::Yes);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(admin->lblListView1->text(), QStringLiteral("Page 1 of 3"));
        QTest::mouseClick(admin->cmdNext, Qt::LeftButton);
        QCOMPARE(admin->lblListView1->text(), QStringLiteral("Page 2 of 3"));
        QCoreApplication::processEvents();

        // What the window shows of the list is what the list is now.
        const QRect area(list->viewport()->mapTo(window, QPoint()), list->viewport()->size());
        // Grabs the screen area under the list's viewport and compares it with a fresh rendering
        // of the viewport, so lines left over from the earlier page would show as a difference.
        const QImage shown = window->screen()->grabWindow(window->winId(), area.x(), area.y(), area.width(),
                                                          area.height()).toImage();
        const QImage drawnNow = list->viewport()->grab().toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), drawnNow.convertToFormat(QImage::Format_RGB32));

        QStringList page2;
        // With user039 gone, page 1 holds user000 to user038 and user040, so page 2 runs from
        // user041 to user080.
        for (int i = 41; i < 81; ++i)
            page2 << QStringLiteral("user%1@x.org").arg(i, 3, 10, QLatin1Char('0'));
        QCOMPARE(listTexts(list), page2);
        // Each click must select the line under the mouse, which Ctrl+C then copies.
        for (int line : {0, 1, 39}) {
            list->scrollToItem(list->topLevelItem(line));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->topLevelItem(line)).center());
            QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(), page2[line]);
        }
    }

    // Addresses wider than their column keep both ends on screen; the tip shows them whole.
    void longAddressesAreShownWhole()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        // 90 x's and a 26-character domain make 116 characters, more than the column shows.
        const QString longAddress = QString(90, QLatin1Char('x')) + QStringLiteral("@a-long-domain.example.org");
        addAddresses(1, kAccount, {{longAddress, 1}});
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        QCOMPARE(admin->AdminListView->textElideMode(), Qt::ElideMiddle);
        QCOMPARE(admin->AdminListView->header()->sectionResizeMode(0), QHeaderView::Stretch);
        const QTreeWidgetItem *item = admin->AdminListView->topLevelItem(0);
        QCOMPARE(item->text(0), longAddress);
        QCOMPARE(item->toolTip(0), longAddress);
    }

    // An export that deletes what it wrote shows the list as it is now without "Refresh",
    // keeping the search.
    void listFollowsAnExportThatDeletes()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        run.setSettings(QStringLiteral("DisplayMail = 2"));
        addAddresses(1, kAccount, sortableRows());
        frmAdmin *admin = startOn(run, QStringLiteral("Export Bounced"));
        QVERIFY(admin);
        // The search and page 2 are set first, to show that the list keeps the search but returns
        // to page 1 after the export.
        search(admin, QStringLiteral("x.org"));
        admin->cmdNext->click();
        ExportBouncedFrame *frame = admin->exportFrame();
        frame->optExport[3]->click();   // Rate of at least the recurrence, and delete them
        // A recurrence of 3 or more picks a (3), c (3) and d (12) to write and delete, which
        // leaves b and e.
        frame->UpDown1->setValue(3);
        QTemporaryDir target;
        frame->optTextFile->click();
        // The export goes into a temporary folder that is removed when the test ends.
        frame->txtLocation->setText(target.path());
        frame->cmdExport->click();
        QVERIFY(run.seam.texts().last().endsWith(QStringLiteral("\r\rExport Successful!")));
        QCOMPARE(OpenAccountDatabase(1).addressCount(), 2);
        QCOMPARE(admin->txtTotalEmails->text(), QStringLiteral("2"));
        QCOMPARE(admin->lblListView1->text(), QStringLiteral("Page 1 of 1"));
        QCOMPARE(listTexts(admin->AdminListView), (QStringList{"b@x.org", "e@x.org"}));
        QCOMPARE(admin->txtSearch->text(), QStringLiteral("x.org"));
    }

    // The list's pages come in the order of an index, never sorted in a temporary tree, also
    // in an earlier version's database once it is upgraded.
    void listOrdersHaveIndexes()
    {
        // The upgrade runs directly on the test's connection, so the query plans below see the
        // indexes it creates.
        DesktopFixture run;
        run.addAccount(1, kAccount);
        OpenAccountDatabase account(1);
        makeEarlierVersionAddresses(account.db, kAccount, numberedAddresses(3));
        AccountDatabaseAccess::upgrade(account.db);
        // Each sort key, in both directions, with and without a search pattern, is checked through
        // SQLite's query plan.
        for (const char *order : {"Email", "Rate, Email", "BounceClass, Email", "LastStatus, Email"}) {
            for (const char *direction : {"", " Desc"}) {
                for (const char *search : {"", " And Email Glob ?"}) {
                    QString orderBy = QLatin1String(order);
                    // The direction goes after every key, so "Rate, Email" with " Desc" becomes
                    // "Rate Desc, Email Desc".
                    orderBy.replace(QStringLiteral(", "), QLatin1String(direction) + QStringLiteral(", "));
                    orderBy += QLatin1String(direction);
                    QVariantList values{kAccount};
                    // A search adds a GLOB condition with a bound pattern.
                    if (*search)
                        values << QStringLiteral("*[aA]*");
                    const Snapshot plan = selectSnapshot(
                        account.db,
                        QStringLiteral("Explain Query Plan Select Email, Rate, BounceClass, LastStatus, LastBounced "
                                       "from tblAddresses where AccountName = ? And rowid <= 100%1 Order by %2 "
                                       "Limit 10 Offset 20")
                            .arg(QLatin1String(search), orderBy),
                        values);
                    // The plan's last column describes each step; the steps are joined so that a
                    // failure prints them together with the query.
                    QString steps;
                    for (int row = 0; row < plan.rowCount(); ++row)
                        steps += plan.value(row, plan.columnCount() - 1).toString() + QLatin1Char(';');
                    const QByteArray why = (orderBy + QLatin1String(search) + QStringLiteral(": ") + steps).toUtf8();
                    // The plan must use an index whose name starts with idxAddressesAccount and no
                    // temporary B-tree, which SQLite adds when it has to sort the rows itself.
                    QVERIFY2(steps.contains(QLatin1String("INDEX idxAddressesAccount")), why.constData());
                    QVERIFY2(!steps.contains(QLatin1String("TEMP B-TREE")), why.constData());
                }
            }
        }
    }

    // --- the check switch -----------------------------------------------------------------------

    void checkSwitchFlipsAndIsStored()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        // The left part shows the stored server before anything is clicked.
        QCOMPARE(admin->txtMailServer->text(), QStringLiteral("pop.example.org"));

        // Each step may click the check button, then checks the stored Status, which starts at 1
        // and toggles with each click.
        const struct
        {
            bool click;
            QString stored;
            bool on;
        } steps[] = {
            {false, QStringLiteral("1"), true},
            {true, QStringLiteral("0"), false},
            {true, QStringLiteral("1"), true},
        };
        for (const auto &step : steps) {
            if (step.click)
                QTest::mouseClick(admin->cmdCheckApply, Qt::LeftButton);
            QCOMPARE(storedField(run, "Status"), step.stored);
            QCOMPARE(admin->optON->isChecked(), step.on);
            QCOMPARE(admin->optOFF->isChecked(), !step.on);
            // The selected option is the only enabled one; a selected ON is red.
            QCOMPARE(admin->optON->isEnabled(), step.on);
            QCOMPARE(admin->optOFF->isEnabled(), !step.on);
            // ON is red only while selected, and OFF stays black either way.
            QCOMPARE(optionTextColour(admin->optON), step.on ? kRed : QColor(Qt::black));
            QCOMPARE(optionTextColour(admin->optOFF), QColor(Qt::black));
        }
        QVERIFY(run.seam.shown.isEmpty());
    }

    // --- mail-server details ---------------------------------------------------------------------

    void secureValuesRoundTrip_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<bool>("apopShown");
        QTest::addColumn<QString>("storedByApply");
        // Only NO leaves the box unchecked; MSN and an empty value both show as APOP, so Apply
        // then stores APOP.
        QTest::newRow("NO") << QStringLiteral("NO") << false << false << QStringLiteral("NO");
        QTest::newRow("APOP") << QStringLiteral("APOP") << true << true << QStringLiteral("APOP");
        QTest::newRow("MSN shows as APOP") << QStringLiteral("MSN") << true << true << QStringLiteral("APOP");
        QTest::newRow("empty shows as APOP") << QString() << true << true << QStringLiteral("APOP");
    }

    void secureValuesRoundTrip()
    {
        QFETCH(QString, stored);
        QFETCH(bool, boxShown);
        QFETCH(bool, apopShown);
        QFETCH(QString, storedByApply);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        QVERIFY(run.start());
        {
            // Written the way an earlier screen left it.
            updateMailServerDetails(SettingsConnection().ConnBounce, kAccount,
                                                  {QStringLiteral("bounce@example.org"),
                                                   QStringLiteral("pop.example.org"), QStringLiteral("login"),
                                                   QStringLiteral("secret"), stored});
        }
        // Clicking the Mail Server node reloads the details that were just written.
        run.clickNode(run.node(kAccount, QStringLiteral("Mail Server")));
        frmAdmin *admin = adminScreen();
        // The APOP option can be chosen only while the box is checked.
        QCOMPARE(admin->chkSecure->isChecked(), boxShown);
        QCOMPARE(admin->opAPOP->isChecked(), apopShown);
        QCOMPARE(admin->opAPOP->isEnabled(), boxShown);
        // Apply without changes writes back what the screen shows, so the stored value becomes
        // that row's storedByApply.
        QTest::mouseClick(admin->cmdApply, Qt::LeftButton);
        QCOMPARE(storedField(run, "Secure"), storedByApply);

        // Checked without APOP is "MSN"; unchecked is "NO".
        if (!admin->chkSecure->isChecked())
            admin->chkSecure->click();
        admin->opAPOP->setChecked(false);
        admin->cmdApply->click();
        QCOMPARE(storedField(run, "Secure"), QStringLiteral("MSN"));
        // Unchecking the box disables and clears the APOP option.
        admin->chkSecure->click();
        QVERIFY(!admin->opAPOP->isEnabled());
        QVERIFY(!admin->opAPOP->isChecked());
        admin->cmdApply->click();
        QCOMPARE(storedField(run, "Secure"), QStringLiteral("NO"));
        QVERIFY(run.seam.shown.isEmpty());
    }

    void mailServerDetailsAreShownAndStored()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run, QStringLiteral("Mail Server"));
        QVERIFY(admin);
        // A password an earlier installation stored in clear text is shown as it is.
        QCOMPARE(admin->txtEmail->text(), QStringLiteral("bounce@example.org"));
        QCOMPARE(admin->txtServer->text(), QStringLiteral("pop.example.org"));
        QCOMPARE(admin->txtLogin->text(), QStringLiteral("login"));
        QCOMPARE(admin->txtPassword->text(), QStringLiteral("secret"));
        QCOMPARE(admin->txtPassword->echoMode(), QLineEdit::Password);

        admin->txtEmail->setText(QStringLiteral("rücklauf@example.org"));
        admin->txtServer->setText(QStringLiteral("mail.example.org"));
        admin->txtLogin->setText(QStringLiteral("O'Neil \"Zoë\""));
        admin->txtPassword->setText(QStringLiteral("pässwörd 'x'"));
        // Return in the password box applies the details, as the Apply button does.
        QTest::keyClick(admin->txtPassword, Qt::Key_Return);

        QCOMPARE(storedField(run, "Email"), QStringLiteral("rücklauf@example.org"));
        QCOMPARE(storedField(run, "Pop3Server"), QStringLiteral("mail.example.org"));
        QCOMPARE(storedField(run, "Login"), QStringLiteral("O'Neil \"Zoë\""));
        const QString password = storedField(run, "Password");
        // The password is stored protected and unprotects to what was typed; the other fields are
        // stored as typed, quotes and letters beyond ASCII included.
        QVERIFY(PasswordProtection::isProtected(password));
        QCOMPARE(PasswordProtection::unprotect(password), QStringLiteral("pässwörd 'x'"));
        // Applying also leaves the account's status at 1.
        QCOMPARE(storedField(run, "Status"), QStringLiteral("1"));
        // The left part keeps the old server until the account's screen is filled again.
        QCOMPARE(admin->txtMailServer->text(), QStringLiteral("pop.example.org"));

        // Shown again as typed, the password opened.
        run.clickNode(run.node(kAccount));
        // Clearing the boxes while on the account node makes sure that the values shown next come
        // from the database.
        admin->ClearMailControls();
        run.clickNode(run.node(kAccount, QStringLiteral("Mail Server")));
        QCOMPARE(admin->txtLogin->text(), QStringLiteral("O'Neil \"Zoë\""));
        QCOMPARE(admin->txtPassword->text(), QStringLiteral("pässwörd 'x'"));
        QCOMPARE(admin->txtMailServer->text(), QStringLiteral("mail.example.org"));
        QVERIFY(run.seam.shown.isEmpty());
    }

    void mailServerValidation_data()
    {
        QTest::addColumn<QString>("emptied");
        QTest::addColumn<QString>("message");
        // Each row empties one field and expects its message. The Clear row clicks cmdClear, after
        // which the e-mail check is the one that fails.
        QTest::newRow("account") << QStringLiteral("txtAccount") << QStringLiteral("Account name not selected!");
        QTest::newRow("email") << QStringLiteral("txtEmail") << QStringLiteral("Enter an Email Address!");
        QTest::newRow("server") << QStringLiteral("txtServer") << QStringLiteral("Enter an Incomming POP3 Server!");
        QTest::newRow("login") << QStringLiteral("txtLogin") << QStringLiteral("Enter the POP3 Login name!");
        QTest::newRow("password") << QStringLiteral("txtPassword") << QStringLiteral("Enter the POP3 Password!");
        QTest::newRow("Clear") << QStringLiteral("cmdClear") << QStringLiteral("Enter an Email Address!");
    }

    void mailServerValidation()
    {
        QFETCH(QString, emptied);
        QFETCH(QString, message);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run, QStringLiteral("Mail Server"));
        QVERIFY(admin);
        admin->txtServer->setText(QStringLiteral("changed.example.org"));
        // A name found as a push button is clicked; any other name is a line edit to empty.
        if (auto *button = admin->findChild<QPushButton *>(emptied))
            button->click();
        else
            admin->findChild<QLineEdit *>(emptied)->clear();
        admin->cmdApply->click();

        QCOMPARE(run.seam.texts(), QStringList{message});
        QCOMPARE(run.seam.shown.first().icon, MsgIcon::Critical);
        // Validation fails before anything is written, so the changed server is not stored, and
        // the box uses a critical icon.
        QCOMPARE(storedField(run, "Pop3Server"), QStringLiteral("pop.example.org"));
    }

    // An account's own POP3 port: empty means the port of the settings, which the box shows.
    void ownPop3Port_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("refused");
        // Valid ports are 1 to 65535, or an empty box; 0 and 65536 are refused, and nothing is
        // stored.
        QTest::newRow("empty: the settings' port") << QString() << QString() << false;
        QTest::newRow("own port") << QStringLiteral("995") << QStringLiteral("995") << false;
        QTest::newRow("highest") << QStringLiteral("65535") << QStringLiteral("65535") << false;
        QTest::newRow("lowest") << QStringLiteral("1") << QStringLiteral("1") << false;
        QTest::newRow("zero") << QStringLiteral("0") << QString() << true;
        QTest::newRow("past the highest") << QStringLiteral("65536") << QString() << true;
    }

    void ownPop3Port()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, refused);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        // The settings' port is 1110, so the placeholder shows which port an empty box means.
        run.setSettings(QStringLiteral("IncommingPOP3 = 1110"));
        frmAdmin *admin = startOn(run, QStringLiteral("Mail Server"));
        QVERIFY(admin);
        QCOMPARE(admin->txtMailPort->text(), QString());
        QCOMPARE(admin->txtMailPort->placeholderText(), QStringLiteral("1110 (Start-Up Settings)"));
        admin->txtMailPort->setText(typed);
        admin->txtServer->setText(QStringLiteral("mail.example.org"));
        // Return in the port box applies, as the Apply button does.
        QTest::keyClick(admin->txtMailPort, Qt::Key_Return);

        const QStringList refusal{QStringLiteral("Enter a POP3 port from 1 to 65535, or leave the box empty to use "
                                                 "the port of the Start-Up Settings!")};
        QCOMPARE(run.seam.texts(), refused ? refusal : QStringList());
        // Null for none: the account then uses the settings' port.
        const QString storedPort = run.settingsValue(QStringLiteral("Select Coalesce(Pop3Port, '') from tblAccounts "
                                                                    "where AccountName = ?"),
                                                     {kAccount})
                                       .toString();
        QCOMPARE(storedPort, stored);
        // A refused port also stops the server typed beside it from being stored.
        QCOMPARE(storedField(run, "Pop3Server"),
                 refused ? QStringLiteral("pop.example.org") : QStringLiteral("mail.example.org"));
        if (refused)
            return;
        // Leaving the node, clearing the boxes and coming back makes the value shown be read again
        // from the database.
        run.clickNode(run.node(kAccount));
        admin->ClearMailControls();
        QCOMPARE(admin->txtMailPort->text(), QString());
        run.clickNode(run.node(kAccount, QStringLiteral("Mail Server")));
        QCOMPARE(admin->txtMailPort->text(), stored);
    }

    // Off by default; Apply stores the switch and the screen shows what is stored.
    void leaveNonBouncesSwitchIsStoredAndShown()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run, QStringLiteral("Mail Server"));
        QVERIFY(admin);
        QVERIFY(!admin->chkLeaveNonBounces->isChecked());
        QCOMPARE(storedField(run, "LeaveNonBounces"), QStringLiteral("0"));
        // The first pass turns the switch on and the second turns it off; a click changes only the
        // box, and the stored value follows only on Apply.
        for (const bool leave : {true, false}) {
            QTest::mouseClick(admin->chkLeaveNonBounces, Qt::LeftButton);
            QCOMPARE(admin->chkLeaveNonBounces->isChecked(), leave);
            QCOMPARE(storedField(run, "LeaveNonBounces"), leave ? QStringLiteral("0") : QStringLiteral("1"));
            admin->cmdApply->click();
            QCOMPARE(storedField(run, "LeaveNonBounces"), leave ? QStringLiteral("1") : QStringLiteral("0"));
            run.clickNode(run.node(kAccount));
            // Setting the box to the opposite value before coming back proves that the screen
            // reloads the stored value.
            admin->chkLeaveNonBounces->setChecked(!leave);
            run.clickNode(run.node(kAccount, QStringLiteral("Mail Server")));
            QCOMPARE(admin->chkLeaveNonBounces->isChecked(), leave);
        }
        QVERIFY(run.seam.shown.isEmpty());
    }

    // Only digits can be typed into the port box, five at most.
    void portBoxTakesDigitsOnly()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run, QStringLiteral("Mail Server"));
        QVERIFY(admin);
        // Letters, the minus and the blank are dropped, and input stops after five digits: "1a1-0
        // 2345" gives 11023, and the 4 and 5 are lost.
        QTest::keyClicks(admin->txtMailPort, QStringLiteral("1a1-0 2345"));
        QCOMPARE(admin->txtMailPort->text(), QStringLiteral("11023"));
    }

    void mailServerBoxesHoldTheirFieldWidths()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        // Maximum lengths of the boxes are 100 for e-mail, server and login and 50 for the
        // password; 20 extra characters are cut back to the limit.
        const std::pair<QLineEdit *, int> widths[] = {
            {admin->txtEmail, 100}, {admin->txtServer, 100}, {admin->txtLogin, 100}, {admin->txtPassword, 50}};
        for (const auto &[box, width] : widths) {
            box->setText(QString(width + 20, QLatin1Char('x')));
            QCOMPARE(box->text().size(), width);
        }
        // A wider value from elsewhere is refused before anything is written.
        QVERIFY_THROWS_EXCEPTION(VandrelException,
                                 updateMailServerDetails(
                                     SettingsConnection().ConnBounce, kAccount,
                                     {QString(101, QLatin1Char('e')), QStringLiteral("s"), QStringLiteral("l"),
                                      QStringLiteral("p"), QStringLiteral("NO")}));
        // The e-mail address stored at the start is still there.
        QCOMPARE(storedField(run, "Email"), QStringLiteral("bounce@example.org"));
    }

    void applyDuringACheck_data()
    {
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("cancels");
        QTest::addColumn<QString>("stored");
        // No keeps the stored server and shows a refusal; Yes cancels the check and stores the
        // change without another box.
        const QString question = QStringLiteral("System is currently checking bounced mails\r"
                                                "Do you want to stop checking mails and make changes?");
        QTest::newRow("No") << MsgAnswer::No
                            << QStringList{question, QStringLiteral("Changes cannot be made while checking ,mails!")}
                            << 0 << QStringLiteral("pop.example.org");
        QTest::newRow("Yes") << MsgAnswer::Yes << QStringList{question} << 1 << QStringLiteral("changed.example.org");
    }

    void applyDuringACheck()
    {
        QFETCH(MsgAnswer, answer);
        QFETCH(QStringList, messages);
        QFETCH(int, cancels);
        QFETCH(QString, stored);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run, QStringLiteral("Mail Server"));
        QVERIFY(admin);
        admin->txtServer->setText(QStringLiteral("changed.example.org"));
        runningProgram().checkRun()->setCheckingRunning(true);
        run.seam.answers.enqueue(answer);
        admin->cmdApply->click();
        QCOMPARE(run.seam.texts(), messages);
        // Stopping a check to save changes loses nothing: Yes stays the default.
        QCOMPARE(run.seam.questionDefaults(), QList<MsgAnswer>{MsgAnswer::Yes});
        QCOMPARE(run.engine->cancels, cancels);
        QCOMPARE(storedField(run, "Pop3Server"), stored);
    }

    // --- real-time display and stored log --------------------------------------------------------

    void realTimeDisplayKeeps22Lines()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        QStringList sent;
        for (int i = 1; i <= 22; ++i) {
            sent << QStringLiteral("line %1").arg(i);
            admin->DisplayChangingLog(sent.last(), 0);
        }
        QCOMPARE(listTexts(admin->LogListView), sent);
        admin->DisplayChangingLog(QStringLiteral("line 23"), 0);
        QCOMPARE(listTexts(admin->LogListView), sent.mid(8) << QStringLiteral("line 23"));
        QVERIFY(run.seam.shown.isEmpty());
    }

    // New lines are painted together a moment after the first of them.
    void realTimeLinesArePaintedTogether()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        // Painting of the list stays off while lines arrive and the paint timer runs; the timer's
        // slot turns it on again.
        admin->DisplayChangingLog(QStringLiteral("one"), 0);
        admin->DisplayChangingLog(QStringLiteral("two"), 0);
        QVERIFY(!admin->LogListView->updatesEnabled());
        QVERIFY(admin->tmrRealTimePaint->isActive());
        admin->tmrRealTimePaint->stop();   // the tick is delivered here
        admin->tmrRealTimePaint_Timer();
        QVERIFY(admin->LogListView->updatesEnabled());
        // A line arriving after the tick switches painting off again, and no line is lost in the
        // meantime.
        admin->DisplayChangingLog(QStringLiteral("three"), 0);
        QVERIFY(!admin->LogListView->updatesEnabled());
        QCOMPARE(listTexts(admin->LogListView),
                 (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    }

    void realTimeColours_data()
    {
        // The value is read as 0x00BBGGRR, so 255 is red, 16711680 (0xFF0000) is blue and 16711935
        // (0xFF00FF) is magenta.
        QTest::addColumn<qint32>("value");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("red") << qint32(255) << QColor(255, 0, 0);
        QTest::newRow("blue") << qint32(16711680) << QColor(0, 0, 255);
        QTest::newRow("magenta") << qint32(16711935) << QColor(255, 0, 255);
        QTest::newRow("black") << qint32(0) << QColor(0, 0, 0);
        QTest::newRow("00BBGGRR") << qint32(0x00336699) << QColor(0x99, 0x66, 0x33);
    }

    void realTimeColours()
    {
        QFETCH(qint32, value);
        QFETCH(QColor, colour);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        admin->DisplayChangingLog(QStringLiteral("Saving Email: x@example.org"), value);
        QCOMPARE(lineColour(admin->LogListView->topLevelItem(0)), colour);
    }

    void clearDisplayLeavesASingleLine()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        // With a single line shown, clearing keeps it; with two lines, clearing empties the
        // display.
        admin->DisplayChangingLog(QStringLiteral("one"), 0);
        admin->cmdClearDisplay->click();
        QCOMPARE(listTexts(admin->LogListView), QStringList{QStringLiteral("one")});
        admin->DisplayChangingLog(QStringLiteral("two"), 0);
        admin->cmdClearDisplay->click();
        QCOMPARE(admin->LogListView->topLevelItemCount(), 0);
    }

    void realTimeLinesLastAsLongAsTheScreen()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        admin->DisplayChangingLog(QStringLiteral("kept"), 0);
        // Moving between the account's nodes keeps the real-time lines, but going to the help
        // screen in between empties them.
        run.clickNode(run.node(kAccount, QStringLiteral("Log File")));
        run.clickNode(run.node(kAccount));
        QCOMPARE(listTexts(adminScreen()->LogListView), QStringList{QStringLiteral("kept")});
        run.main()->findChild<QAction *>(QStringLiteral("mnuProgramHelp"))->trigger();
        run.clickNode(run.node(kAccount));
        QCOMPARE(adminScreen()->LogListView->topLevelItemCount(), 0);
    }

    // A failure line wider than the panel is cut at its end on screen; its tooltip, and the
    // stored log, hold it whole.
    void longLinesAreWholeInTheirTooltip()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        const QString line = QStringLiteral("Connection to POP3 Server failed: The server refused the log-in: -ERR ")
            + QString(400, QLatin1Char('x'));
        // The same line is stored in the log and sent to the display, so both lists hold it.
        addLogLines(1, {{line, QStringLiteral("red")}});
        frmAdmin *admin = startOn(run);
        QVERIFY(admin);
        admin->DisplayChangingLog(line, 255);
        run.clickNode(run.node(kAccount, QStringLiteral("Log File")));
        for (const QTreeWidget *list : {admin->LogListView, admin->FullLogListView}) {
            QCOMPARE(list->topLevelItemCount(), 1);
            QCOMPARE(list->topLevelItem(0)->text(0), line);
            QCOMPARE(list->topLevelItem(0)->toolTip(0), line);
            QCOMPARE(list->textElideMode(), Qt::ElideRight);
        }
    }

    void storedLogColours()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        // Only the exact lower-case words red, blue, black, green and default give a colour, with
        // default as black; "Red", an unknown word and an empty word keep the list's own colour.
        const struct
        {
            QString word;
            QColor colour;   // invalid: the list's own colour
        } lines[] = {
            {QStringLiteral("red"), QColor(255, 0, 0)},
            {QStringLiteral("blue"), QColor(0, 0, 255)},
            {QStringLiteral("black"), QColor(0, 0, 0)},
            {QStringLiteral("green"), QColor(0, 255, 0)},
            {QStringLiteral("default"), QColor(0, 0, 0)},
            {QStringLiteral("Red"), QColor()},
            {QStringLiteral("purple"), QColor()},
            {QString(), QColor()},
        };
        QVector<LogLine> stored;
        for (const auto &line : lines)
            stored.push_back({QStringLiteral("line in ") + line.word, line.word});
        addLogLines(1, stored);
        QVERIFY(run.start());
        run.clickNode(run.node(kAccount, QStringLiteral("Log File")));
        const QTreeWidget *list = adminScreen()->FullLogListView;
        // The lines appear in the order they were stored.
        QCOMPARE(list->topLevelItemCount(), int(std::size(lines)));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QCOMPARE(list->topLevelItem(i)->text(0), stored[i].Text);
            QCOMPARE(lineColour(list->topLevelItem(i)), lines[i].colour);
        }
    }

    void refreshRereadsTheLog()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        addLogLines(1, {{QStringLiteral("first"), QStringLiteral("blue")}});
        QVERIFY(run.start());
        run.clickNode(run.node(kAccount, QStringLiteral("Log File")));
        // Added after the log was shown, the second line appears only after Refresh.
        addLogLines(1, {{QStringLiteral("second"), QStringLiteral("red")}});
        frmAdmin *admin = adminScreen();
        QCOMPARE(listTexts(admin->FullLogListView), QStringList{QStringLiteral("first")});
        admin->cmdRefresh->click();
        QCOMPARE(listTexts(admin->FullLogListView), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    }

    void deleteLog_data()
    {
        QTest::addColumn<bool>("checking");
        QTest::addColumn<QList<MsgAnswer>>("answers");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("cancels");
        QTest::addColumn<int>("linesLeft");
        QTest::addColumn<QList<MsgAnswer>>("defaults");   // Enter's answer to each question
        const QString stopQuestion = QStringLiteral("System is currently checking bounced mails\r"
                                                    "Do you want to stop checking mails and delete contents in "
                                                    "log file?");
        const QString question = QStringLiteral("Do you want to clear the complete log file\rfor  Account: ") + kAccount
            + QStringLiteral("?");
        const QString cleared = QStringLiteral("Successfully cleared log file!");
        // Stopping the check clears nothing yet; the log's own question does, so Enter answers it No.
        const QList<MsgAnswer> clearOnly{MsgAnswer::No}, stopThenClear{MsgAnswer::Yes, MsgAnswer::No};
        QTest::newRow("No") << false << QList<MsgAnswer>{MsgAnswer::No} << QStringList{question} << 0 << 2 << clearOnly;
        QTest::newRow("Yes") << false << QList<MsgAnswer>{MsgAnswer::Yes} << QStringList{question, cleared} << 0 << 0
                             << clearOnly;
        // Here the stop question defaults to Yes; refusing shows why, and both lines stay.
        QTest::newRow("checking, No")
            << true << QList<MsgAnswer>{MsgAnswer::No}
            << QStringList{stopQuestion, QStringLiteral("Log file cannot be cleared while checking bounces")} << 0 << 2
            << QList<MsgAnswer>{MsgAnswer::Yes};
        // The check is asked to stop, and the log still has its own question.
        QTest::newRow("checking, Yes then No") << true << QList<MsgAnswer>{MsgAnswer::Yes, MsgAnswer::No}
                                               << QStringList{stopQuestion, question} << 1 << 2 << stopThenClear;
        QTest::newRow("checking, Yes then Yes") << true << QList<MsgAnswer>{MsgAnswer::Yes, MsgAnswer::Yes}
                                                << QStringList{stopQuestion, question, cleared} << 1 << 0
                                                << stopThenClear;
    }

    void deleteLog()
    {
        QFETCH(bool, checking);
        QFETCH(QList<MsgAnswer>, answers);
        QFETCH(QStringList, messages);
        QFETCH(int, cancels);
        QFETCH(int, linesLeft);
        QFETCH(QList<MsgAnswer>, defaults);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        addLogLines(1, {{QStringLiteral("first"), QStringLiteral("blue")},
                        {QStringLiteral("second"), QStringLiteral("red")}});
        // Starts on the Log File node, where the delete button is.
        frmAdmin *admin = startOn(run, QStringLiteral("Log File"));
        QVERIFY(admin);
        runningProgram().checkRun()->setCheckingRunning(checking);
        for (MsgAnswer answer : answers)
            run.seam.answers.enqueue(answer);
        QTest::mouseClick(admin->cmdDeleteLog, Qt::LeftButton);
        QCOMPARE(run.seam.texts(), messages);
        QCOMPARE(run.seam.questionDefaults(), defaults);
        QCOMPARE(run.engine->cancels, cancels);
        // The stored lines and the list must show the same count.
        QCOMPARE(OpenAccountDatabase(1).logLineCount(), linesLeft);
        QCOMPARE(admin->FullLogListView->topLevelItemCount(), linesLeft);
    }

};

QTEST_MAIN(TestAdmin)
#include "tst_admin.moc"

/*
 * Tests the admin screen's evidence windows: the archived bounces of one address, the unrecognised
 * mail of an account, and the trends window. Each case builds its own DesktopFixture and Archive,
 * then startWithArchive seeds account 1 with addresses and archived messages before starting the
 * program on that account. A case opens a window by double click, Enter, a context menu or a tree
 * command, then compares its summary label, list rows, viewer text and marked lines with expected
 * values. Helpers in the anonymous namespace find and select lines and read rows back as strings.
 * HeaderFields decoding is tested directly, without a fixture.
 */
#include "tests/admin/AccountFiles.h"
#include "tests/admin/AdminSuite.h"
#include "tests/admin/ArchiveSamples.h"
#include "tests/desktop/DesktopFixture.h"
#include "accounts/frmLeftMenu.h"
#include "admin/ArchivedMessageViewer.h"
#include "admin/frmAddressBounces.h"
#include "admin/frmAdmin.h"
#include "admin/frmTrends.h"
#include "admin/frmUnrecognisedMail.h"
#include "admin/HeaderFields.h"
#include "data/CDBConnection.h"
#include "data/Query.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QTextBlock>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Account 1 holds the address list and the archive; account 2 has nothing archived and gives the
// empty unrecognised list.
const QString kAccount = QStringLiteral("Newsletter");
const QString kQuietAccount = QStringLiteral("Shop orders");

// The same address appears in two reports, so ann's bounce window gets two rows; the last three
// fields come back as the last three columns of each row.
const ArchivedAddress kAnnSoft{QStringLiteral("ann@one.example"), QStringLiteral("soft"), QStringLiteral("4.2.2"),
                               QStringLiteral("452 4.2.2 mailbox full")};
const ArchivedAddress kAnnHard{QStringLiteral("ann@one.example"), QStringLiteral("hard"), QStringLiteral("5.1.1"),
                               QStringLiteral("550 5.1.1 user unknown")};
// Ends in the other address: its lines must not be taken for ann's.
const ArchivedAddress kJoann{QStringLiteral("joann@one.example"), QStringLiteral("policy"), QStringLiteral("5.7.1"),
                             QStringLiteral("550 5.7.1 rejected by policy")};

// What every case starts from: ann bounced three times, two of them archived; joann once, in
// ann's latest report; old twice, before the archive. Two messages nobody recognised.
struct Archive
{
    // Tests index this vector directly: 0 is ann's soft report, 1 is the report with joann and
    // ann's hard bounce, 2 and 3 are the unrecognised messages. Lists show the newest first, so
    // ann's row 0 is entry 1 and row 1 is entry 0.
    QVector<ArchiveEntry> entries{
        sampleBounce(QStringLiteral("2026-03-02 09:00"), {kAnnSoft}),
        sampleBounce(QStringLiteral("2026-03-08 23:00"), {kJoann, kAnnHard}),
        sampleUnrecognised(QStringLiteral("2026-03-09 08:00"), QStringLiteral("Shop <news@shop.example>"),
                           QStringLiteral("Your order 1042"), {QStringLiteral("Thank you for your order.")}),
        // Encoded words, the subject's folded between two of them.
        sampleUnrecognised(QStringLiteral("2026-03-10 07:30"), QStringLiteral("=?ISO-8859-1?Q?Zo=EB_Caf=E9?= <ooo@corp.example>"),
                           QStringLiteral("=?UTF-8?B?QXdheSB1bnRpbA==?=\r\n =?utf-8?q?_Monday?="),
                           {QStringLiteral("I am out of the office."), QStringLiteral("Ann will answer.")}),
    };
    // Filled by startWithArchive in the order of `entries`, so ids[0] is the older ann report, the
    // one that aMessageGoneOrDamagedSaysSo damages or deletes.
    QVector<qint64> ids;
};

// Looks the screen up each time it is called; listsTheUnrecognisedMailOfAnAccount calls it again
// after the tree command so it gets the screen shown at that point.
frmAdmin *adminScreen()
{
    return screens().screenAs<frmAdmin>(ScreenAdmin);
}

// The program on `kAccount`, its list holding ann, joann and old, and the archive stored.
frmAdmin *startWithArchive(DesktopFixture &run, Archive &archive)
{
    run.addAccount(1, kAccount);
    run.addAccount(2, kQuietAccount, QStringLiteral("returns@shop.example.org"));
    // The counts are what the summaries compare with the archive: ann has 3 counted and 2
    // archived, joann 1 and 1, old 2 and 0, which gives the "older than the archive" wording.
    addAddresses(1, kAccount,
                 {{QStringLiteral("ann@one.example"), 3, QStringLiteral("hard"), QStringLiteral("5.1.1")},
                  {QStringLiteral("joann@one.example"), 1, QStringLiteral("policy"), QStringLiteral("5.7.1")},
                  {QStringLiteral("old@one.example"), 2, QStringLiteral("hard"), QStringLiteral("5.1.1")}});
    // The archive is written before start, so the program finds it as it starts.
    archive.ids = addArchived(1, archive.entries);
    // Callers QVERIFY the result, so a failed start fails the case here.
    if (!run.start())
        return nullptr;
    // Clicking the account's node shows the admin screen for it, and that screen is returned.
    run.clickNode(run.node(kAccount));
    return adminScreen();
}

QTreeWidgetItem *addressLine(frmAdmin *admin, const QString &address)
{
    // Exact match on column 0 only. Returns null when the address is not listed, which makes the
    // QVERIFY in selectAddress fail.
    const QList<QTreeWidgetItem *> found = admin->AdminListView->findItems(address, Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.first();
}

// Makes `address` the one line selected and current, as a click does.
void selectAddress(frmAdmin *admin, const QString &address)
{
    QTreeWidgetItem *line = addressLine(admin, address);
    // QVERIFY in a void helper returns only from the helper; QtTest still records the failure for
    // the test.
    QVERIFY(line);
    // Clears first so exactly one line ends up selected; the show-bounces command acts on the
    // selection.
    admin->AdminListView->clearSelection();
    admin->AdminListView->setCurrentItem(line);
    line->setSelected(true);
    // Gives the list focus, as a click would.
    admin->AdminListView->setFocus();
}

QList<frmAddressBounces *> bounceWindows(frmAdmin *admin)
{
    return admin->findChildren<frmAddressBounces *>(QStringLiteral("frmAddressBounces"));
}

// Opens the evidence of `address` with Enter; the window opened.
frmAddressBounces *openBounces(frmAdmin *admin, const QString &address)
{
    selectAddress(admin, address);
    // Counts the windows before and after the key, so only a newly opened window is returned; a
    // reused window or no window gives null. The last child in findChildren's order is taken as
    // the new one.
    const qsizetype before = bounceWindows(admin).size();
    QTest::keyClick(admin->AdminListView, Qt::Key_Return);
    const QList<frmAddressBounces *> windows = bounceWindows(admin);
    return windows.size() == before + 1 ? windows.last() : nullptr;
}

// Reads the top-level items only, every column as text. For ann this gives two rows of four
// strings, date first, which QCOMPARE checks against a whole expected table.
QList<QStringList> rowsOf(const QTreeWidget *list)
{
    QList<QStringList> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList row;
        for (int column = 0; column < list->columnCount(); ++column)
            row << list->topLevelItem(i)->text(column);
        rows << row;
    }
    return rows;
}

// markedLines gives block numbers in the viewer's document; mapping them to block text lets
// expectations name lines instead of numbers.
QStringList markedTexts(const ArchivedMessageViewer *viewer)
{
    QStringList texts;
    for (int line : viewer->markedLines())
        texts << viewer->document()->findBlockByNumber(line).text();
    return texts;
}

// The viewer is expected to show the stored message decoded as UTF-8 with CR LF line ends turned
// into LF.
QString shown(const ArchiveEntry &entry)
{
    return QString::fromUtf8(entry.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Sets only the current item; the windows react to the change of current row.
void selectRow(QTreeWidget *list, int row)
{
    list->setCurrentItem(list->topLevelItem(row));
}

} // namespace

// Each test slot has a matching _data slot, and every row runs with a fresh fixture and archive.
class TestEvidence : public AdminSuite
{
    Q_OBJECT

private slots:
    void opensTheBouncesOfAnAddress_data()
    {
        QTest::addColumn<QString>("way");
        // The three ways a user opens the bounces of an address; each must open exactly one
        // window.
        QTest::newRow("double click") << QStringLiteral("double click");
        QTest::newRow("Enter") << QStringLiteral("Enter");
        QTest::newRow("context menu") << QStringLiteral("menu");
    }

    void opensTheBouncesOfAnAddress()
    {
        QFETCH(QString, way);
        DesktopFixture run;
        Archive archive;
        frmAdmin *admin = startWithArchive(run, archive);
        QVERIFY(admin);
        // The command is attached to the list's actions and stays disabled until a line is
        // selected.
        QVERIFY(admin->AdminListView->actions().contains(admin->mnuShowBounces));
        QVERIFY(!admin->mnuShowBounces->isEnabled());

        selectAddress(admin, QStringLiteral("joann@one.example"));
        QVERIFY(admin->mnuShowBounces->isEnabled());
        QCOMPARE(admin->mnuShowBounces->text(), QStringLiteral("Show bounces"));
        if (way == QLatin1String("double click")) {
            QTreeWidget *list = admin->AdminListView;
            // Clicks at the centre of joann's line, so the item under the mouse is the one already
            // selected.
            const QPoint at = list->visualItemRect(addressLine(admin, QStringLiteral("joann@one.example"))).center();
            // The events of a double click as the window system delivers them.
            QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
            // Press, release, double click and release, the sequence a real double click produces;
            // the single press must not open a window by itself.
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        } else if (way == QLatin1String("Enter")) {
            QTest::keyClick(admin->AdminListView, Qt::Key_Return);
        } else {
            // Triggering the action stands for choosing it from the list's context menu.
            admin->mnuShowBounces->trigger();
        }

        const QList<frmAddressBounces *> windows = bounceWindows(admin);
        // Exactly one window, even though the double click sequence holds two presses.
        QCOMPARE(windows.size(), 1);
        QVERIFY(windows[0]->isWindow());
        QVERIFY(windows[0]->isVisible());
        QCOMPARE(windows[0]->address(), QStringLiteral("joann@one.example"));
        QVERIFY(windows[0]->txtBounceMessage->isReadOnly());
        // No message was recorded through the fixture's seam while opening.
        QVERIFY(run.seam.shown.isEmpty());
    }

    // Each row gives the address, the summary label text, the list rows newest first, the marked
    // lines per row, and the note shown when there are no rows.
    void showsTheArchivedBouncesOfAnAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QList<QStringList>>("rows");
        // Per row, the lines marked when it is selected; no rows: the text shown instead.
        QTest::addColumn<QList<QStringList>>("marked");
        QTest::addColumn<QString>("text");

        // The second report also holds joann, yet only ann's two lines are marked; the diagnostic
        // line quotes the address in upper case and still counts as ann's.
        QTest::newRow("two of three archived")
            << QStringLiteral("ann@one.example")
            << QStringLiteral("ann@one.example: 2 archived bounces of 3 counted; the others are older than the "
                              "archive or were removed from it.")
            << QList<QStringList>{{QStringLiteral("2026-03-08 23:00"), QStringLiteral("hard"),
                                   QStringLiteral("5.1.1"), QStringLiteral("550 5.1.1 user unknown")},
                                  {QStringLiteral("2026-03-02 09:00"), QStringLiteral("soft"),
                                   QStringLiteral("4.2.2"), QStringLiteral("452 4.2.2 mailbox full")}}
            << QList<QStringList>{{QStringLiteral("<ANN@ONE.EXAMPLE>: host mx said: 550 5.1.1 user unknown"),
                                   QStringLiteral("Final-Recipient: rfc822; ann@one.example")},
                                  {QStringLiteral("<ANN@ONE.EXAMPLE>: host mx said: 452 4.2.2 mailbox full"),
                                   QStringLiteral("Final-Recipient: rfc822; ann@one.example")}}
            << QString();
        // All counted bounces are archived, so the summary carries no explanation and the noun is
        // singular.
        QTest::newRow("all archived")
            << QStringLiteral("joann@one.example") << QStringLiteral("joann@one.example: 1 archived bounce.")
            << QList<QStringList>{{QStringLiteral("2026-03-08 23:00"), QStringLiteral("policy"), QStringLiteral("5.7.1"),
                                   QStringLiteral("550 5.7.1 rejected by policy")}}
            << QList<QStringList>{{QStringLiteral("<JOANN@ONE.EXAMPLE>: host mx said: 550 5.7.1 rejected by policy"),
                                   QStringLiteral("Final-Recipient: rfc822; joann@one.example")}}
            << QString();
        // None of the 2 counted bounces are archived, so the list is empty and the viewer shows
        // NoBouncesNote instead of a message.
        QTest::newRow("older than the archive")
            << QStringLiteral("old@one.example")
            << QStringLiteral("old@one.example: 0 archived bounces of 2 counted; the others are older than the "
                              "archive or were removed from it.")
            << QList<QStringList>{} << QList<QStringList>{} << frmAddressBounces::NoBouncesNote;
    }

    void showsTheArchivedBouncesOfAnAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, summary);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<QStringList>, marked);
        QFETCH(QString, text);
        DesktopFixture run;
        Archive archive;
        frmAdmin *admin = startWithArchive(run, archive);
        QVERIFY(admin);

        frmAddressBounces *window = openBounces(admin, address);
        QVERIFY(window);
        auto *list = window->findChild<QTreeWidget *>(QStringLiteral("lstBounces"));
        auto *viewer = window->findChild<ArchivedMessageViewer *>(QStringLiteral("txtBounceMessage"));
        QVERIFY(list && viewer);
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("lblBouncesOf"))->text(), summary);
        QCOMPARE(rowsOf(list), rows);
        // With no rows the viewer holds the note and nothing is marked.
        if (rows.isEmpty()) {
            QCOMPARE(viewer->toPlainText(), text);
            QVERIFY(viewer->markedLines().isEmpty());
        }
        // The newest is selected as the window opens.
        for (int row = 0; row < rows.size(); ++row) {
            // Rows are newest first, so row indexes line up with the rows of `marked`.
            selectRow(list, row);
            QCOMPARE(markedTexts(viewer), marked[row]);
        }
        // Row 1 of ann's list is the older report, entry 0, whose whole text must show.
        if (address == kAnnHard.address) {
            selectRow(list, 1);
            QCOMPARE(viewer->toPlainText(), shown(archive.entries[0]));
        }
        QVERIFY(run.seam.shown.isEmpty());
    }

    void aMessageGoneOrDamagedSaysSo_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        // In each case the older ann report is made unreadable and row 1 is selected; the expected
        // text says why the message is missing.
        QTest::newRow("pruned while the window is open") << QStringLiteral("pruned") << ArchivedMessageViewer::GoneNote;
        // The damaged text has a detail line whose %1 is filled with the archive id of the row.
        QTest::newRow("damaged row")
            << QStringLiteral("damaged")
            << ArchivedMessageViewer::DamagedNote + QStringLiteral("\n\nThe archived message %1 is damaged and cannot be read");
        QTest::newRow("database closed since") << QStringLiteral("closed") << ArchivedMessageViewer::ClosedNote;
    }

    void aMessageGoneOrDamagedSaysSo()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        // The damaged case changes the row before the window opens; the pruned and closed cases
        // change things after the window has listed the row.
        const bool damaged = fault == QLatin1String("damaged");
        DesktopFixture run;
        Archive archive;
        frmAdmin *admin = startWithArchive(run, archive);
        QVERIFY(admin);
        // The older report's id; it is row 1 in ann's list.
        const qint64 older = archive.ids[0];
        if (damaged) {
            OpenAccountDatabase account(1);
            // Overwrites the stored message with bytes that cannot be read back as a message, so
            // selecting it gives DamagedNote.
            executeStatement(account.db, QStringLiteral("Update tblArchive set Message = ? where Id = ?"),
                             {QByteArray("\x28\xb5\x2f\xfd not the rest of a frame"), older});
        }

        frmAddressBounces *window = openBounces(admin, kAnnHard.address);
        QVERIFY(window);
        if (fault == QLatin1String("pruned")) {
            // A scan's pruning removes the message with its address rows.
            OpenAccountDatabase account(1);
            // The address rows go first, then the message, the order the comment above gives for a
            // scan's pruning.
            executeStatement(account.db, QStringLiteral("Delete from tblArchiveAddresses where ArchiveId = ?"), {older});
            executeStatement(account.db, QStringLiteral("Delete from tblArchive where Id = ?"), {older});
        } else if (fault == QLatin1String("closed")) {
            // Closing the display connection leaves the window with nothing to read from.
            DisplayConnection().CloseConnection();
        }
        selectRow(window->lstBounces, 1);
        // For a damaged row the id fills the detail line; for example an id of 1 ends the text
        // with "message 1 is damaged and cannot be read".
        QCOMPARE(window->txtBounceMessage->toPlainText(), damaged ? text.arg(older) : text);
        // A note never has marked lines.
        QVERIFY(window->txtBounceMessage->markedLines().isEmpty());

        // With the connection closed no other message can be read, so the case ends here.
        if (fault == QLatin1String("closed"))
            return;
        // The other message still shows, marked.
        selectRow(window->lstBounces, 0);
        // Row 0 is entry 1, the newer report, which still reads and has ann's two lines marked.
        QCOMPARE(window->txtBounceMessage->toPlainText(), shown(archive.entries[1]));
        QCOMPARE(window->txtBounceMessage->markedLines().size(), 2);
        QVERIFY(run.seam.shown.isEmpty());
    }

    // A check that archives more messages of the account: both windows list them, the message
    // on view staying selected.
    void windowsFollowNewMessagesOfTheAccount()
    {
        DesktopFixture run;
        Archive archive;
        frmAdmin *admin = startWithArchive(run, archive);
        QVERIFY(admin);
        // Row 1, the older report, is selected so the case can check that it stays on view after
        // the refresh.
        frmAddressBounces *bounces = openBounces(admin, kAnnHard.address);
        QVERIFY(bounces);
        selectRow(bounces->lstBounces, 1);
        // The tree command acts on the current account node, so that node is made current first.
        run.tree()->tviewFolder->setCurrentItem(run.node(kAccount));
        run.tree()->mnuTreeUnrecognised->trigger();
        auto *unrecognised = admin->findChild<frmUnrecognisedMail *>();
        QVERIFY(unrecognised);

        // One more bounce for ann and one more unrecognised message, both newer than everything
        // archived.
        addArchived(1, {sampleBounce(QStringLiteral("2026-03-11 10:00"), {kAnnHard}),
                        sampleUnrecognised(QStringLiteral("2026-03-11 10:05"), QStringLiteral("someone@else.example"),
                                           QStringLiteral("Hello"), {QStringLiteral("Hi.")})});
        // This is the notice for a change to the account's data; both open windows must reload
        // from it.
        admin->AccountDataChanged(kAccount);

        // Three rows, the new bounce on top; the selected older report moved from row 1 to row 2
        // and its text is still shown.
        QCOMPARE(bounces->lstBounces->topLevelItemCount(), 3);
        QCOMPARE(bounces->lstBounces->topLevelItem(0)->text(0), QStringLiteral("2026-03-11 10:00"));
        QCOMPARE(bounces->lstBounces->indexOfTopLevelItem(bounces->lstBounces->currentItem()), 2);
        QCOMPARE(bounces->txtBounceMessage->toPlainText(), shown(archive.entries[0]));
        // The new message's subject is in column 2 at the top; the row selected on opening, entry
        // 3, moved from row 0 to row 1 and is still shown.
        QCOMPARE(unrecognised->lstUnrecognised->topLevelItemCount(), 3);
        QCOMPARE(unrecognised->lstUnrecognised->topLevelItem(0)->text(2), QStringLiteral("Hello"));
        QCOMPARE(unrecognised->lstUnrecognised->indexOfTopLevelItem(unrecognised->lstUnrecognised->currentItem()), 1);
        QCOMPARE(unrecognised->txtUnrecognisedMessage->toPlainText(), shown(archive.entries[3]));
        QVERIFY(run.seam.shown.isEmpty());
    }

    // Decoding rules: B and Q words are decoded, underscores in Q become spaces, and white space
    // between two decoded words is dropped. A word that fails (unknown charset, bad base64, a cut
    // or non-hex escape, invalid UTF-8) stays as written, and so does the space beside it.
    void encodedWordsAreDecoded_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("Your order 1042") << QStringLiteral("Your order 1042");
        QTest::newRow("base64, UTF-8") << QByteArray("=?UTF-8?B?Wm/Dqw==?=") << QStringLiteral("Zoë");
        QTest::newRow("Q, Latin-1, underscores") << QByteArray("=?ISO-8859-1?Q?Zo=EB_Caf=E9?=")
                                                 << QStringLiteral("Zoë Café");
        QTest::newRow("between plain words") << QByteArray("Re: =?UTF-8?Q?Caf=C3=A9?= news")
                                             << QStringLiteral("Re: Café news");
        QTest::newRow("two words, the space between goes")
            << QByteArray("=?UTF-8?Q?Away_until?= =?UTF-8?Q?_Monday?=") << QStringLiteral("Away until Monday");
        QTest::newRow("two words, nothing between") << QByteArray("=?UTF-8?Q?a?==?UTF-8?Q?b?=") << QStringLiteral("ab");
        QTest::newRow("lower case, a language") << QByteArray("=?utf-8*en?q?hello?=") << QStringLiteral("hello");
        QTest::newRow("a charset Qt does not know") << QByteArray("=?windows-1252?Q?=80_5?=") << QStringLiteral("€ 5");
        QTest::newRow("an unknown charset stays") << QByteArray("=?x-unknown?Q?abc?= d")
                                                  << QStringLiteral("=?x-unknown?Q?abc?= d");
        QTest::newRow("bad base64 stays") << QByteArray("=?UTF-8?B?@@@?=") << QStringLiteral("=?UTF-8?B?@@@?=");
        QTest::newRow("a cut Q escape stays") << QByteArray("=?UTF-8?Q?a=C?=") << QStringLiteral("=?UTF-8?Q?a=C?=");
        QTest::newRow("a Q escape not in hex stays") << QByteArray("=?UTF-8?Q?a=+F?=") << QStringLiteral("=?UTF-8?Q?a=+F?=");
        QTest::newRow("bad UTF-8 stays") << QByteArray("=?UTF-8?Q?=FF?=") << QStringLiteral("=?UTF-8?Q?=FF?=");
        QTest::newRow("beside one that stays, the space stays")
            << QByteArray("=?x-unknown?Q?a?= =?UTF-8?Q?b?=") << QStringLiteral("=?x-unknown?Q?a?= b");
    }

    void encodedWordsAreDecoded()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, shown);
        // The decoder is checked directly and through a header lookup, whose name is given in
        // lower case while the header says "Subject".
        QCOMPARE(HeaderFields::decodedWords(value), shown);
        QCOMPARE(HeaderFields::field("From: a\r\nSubject: " + value + "\r\n", "subject"), shown);
    }

    void listsTheUnrecognisedMailOfAnAccount_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QList<QStringList>>("rows");
        // Per row, the index of the entry it shows; no rows: the text shown instead.
        QTest::addColumn<QList<int>>("entries");
        QTest::addColumn<QString>("text");

        // A default Archive gives the same entries and sizes the test builds, and the default
        // locale's size text is expected in the size column.
        const Archive archive;
        const QLocale locale;
        // Entry 3's encoded sender and its subject folded over CR LF and a space are shown
        // decoded; the rows are newest first, entry 3 then entry 2.
        QTest::newRow("two messages, newest first")
            << kAccount << QStringLiteral("2 archived messages were not recognised.")
            << QList<QStringList>{{QStringLiteral("2026-03-10 07:30"), QStringLiteral("Zoë Café <ooo@corp.example>"),
                                   QStringLiteral("Away until Monday"), locale.formattedDataSize(archive.entries[3].size)},
                                  {QStringLiteral("2026-03-09 08:00"), QStringLiteral("Shop <news@shop.example>"),
                                   QStringLiteral("Your order 1042"), locale.formattedDataSize(archive.entries[2].size)}}
            << QList<int>{3, 2} << QString();
        // The account with nothing archived still opens a window, with a zero count and
        // NothingNote in the viewer.
        QTest::newRow("none") << kQuietAccount << QStringLiteral("0 archived messages were not recognised.")
                              << QList<QStringList>{} << QList<int>{} << frmUnrecognisedMail::NothingNote;
    }

    void listsTheUnrecognisedMailOfAnAccount()
    {
        QFETCH(QString, account);
        QFETCH(QString, summary);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<int>, entries);
        QFETCH(QString, text);
        DesktopFixture run;
        Archive archive;
        frmAdmin *admin = startWithArchive(run, archive);
        QVERIFY(admin);

        // The account tree's context menu, over the account.
        QTreeWidget *tree = run.tree()->tviewFolder;
        // Builds the account tree's context menu at the centre of the account's node and checks
        // the command in it; the menu is then closed and the command triggered, as choosing it
        // would.
        QMenu *menu = run.tree()->tviewFolder_ContextMenu(tree->visualItemRect(run.node(account)).center());
        QVERIFY(menu);
        QAction *command = run.tree()->mnuTreeUnrecognised;
        QVERIFY(menu->actions().contains(command));
        QCOMPARE(command->objectName(), QStringLiteral("mnuTreeUnrecognised"));
        QCOMPARE(command->text(), QStringLiteral("Show unrecognised mail"));
        QVERIFY(command->isEnabled());
        menu->close();
        command->trigger();

        // The screen is looked up again after the command, as the unrecognised window is expected
        // under the admin screen.
        admin = adminScreen();
        const QList<frmUnrecognisedMail *> windows =
            admin->findChildren<frmUnrecognisedMail *>(QStringLiteral("frmUnrecognisedMail"));
        QCOMPARE(windows.size(), 1);
        frmUnrecognisedMail *window = windows[0];
        QVERIFY(window->isWindow() && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Unrecognised mail of ") + account);
        auto *list = window->findChild<QTreeWidget *>(QStringLiteral("lstUnrecognised"));
        auto *viewer = window->findChild<ArchivedMessageViewer *>(QStringLiteral("txtUnrecognisedMessage"));
        QVERIFY(list && viewer);
        QVERIFY(viewer->isReadOnly());
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("lblUnrecognised"))->text(), summary);
        QCOMPARE(rowsOf(list), rows);
        if (rows.isEmpty())
            QCOMPARE(viewer->toPlainText(), text);
        // Each row shows its whole entry, and unrecognised messages get no marked lines.
        for (int row = 0; row < rows.size(); ++row) {
            selectRow(list, row);
            QCOMPARE(viewer->toPlainText(), shown(archive.entries[entries[row]]));
            QVERIFY(viewer->markedLines().isEmpty());
        }
        QVERIFY(run.seam.shown.isEmpty());
    }

    // The windows of their own open over the main window, wherever that is, and Escape closes
    // them.
    void ownWindowsOpenOverTheMainWindowAndCloseOnEscape_data()
    {
        // The three windows of their own; each is opened from the admin screen or the account
        // tree.
        QTest::addColumn<QString>("window");
        QTest::newRow("bounces of an address") << QStringLiteral("frmAddressBounces");
        QTest::newRow("trends") << QStringLiteral("frmTrends");
        QTest::newRow("unrecognised mail") << QStringLiteral("frmUnrecognisedMail");
    }

    void ownWindowsOpenOverTheMainWindowAndCloseOnEscape()
    {
        QFETCH(QString, window);
        DesktopFixture run;
        Archive archive;
        frmAdmin *admin = startWithArchive(run, archive);
        QVERIFY(admin);
        QWidget *main = admin->window();
        // Moving the main window first means a window placed at a fixed spot on the screen would
        // not land on the main window's centre.
        main->move(main->pos() + QPoint(150, 90));
        // Frame geometry, so both centres include window decorations.
        const QPoint mainCentre = main->frameGeometry().center();

        if (window == QLatin1String("frmAddressBounces"))
            QVERIFY(openBounces(admin, QStringLiteral("ann@one.example")));
        else if (window == QLatin1String("frmTrends"))
            run.tree()->mnuTreeShowTrends->trigger();
        else
            run.tree()->mnuTreeUnrecognised->trigger();
        QPointer<QWidget> opened = main->findChild<QWidget *>(window);
        QVERIFY(opened && opened->isWindow() && opened->isVisible());
        // Within 2 pixels as a Manhattan distance to allow for rounding; on failure both centres
        // are printed.
        QVERIFY2((opened->frameGeometry().center() - mainCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2 against %3,%4")
                                .arg(opened->frameGeometry().center().x())
                                .arg(opened->frameGeometry().center().y())
                                .arg(mainCentre.x())
                                .arg(mainCentre.y())));

        // The window is made active, as it would be when the user works in it.
        QApplication::setActiveWindow(opened);
        // Escape is the only way the case closes the window.
        QTest::keyClick(opened, Qt::Key_Escape);
        // The QPointer is null if the window was deleted on closing, so either deletion or hiding
        // passes.
        QVERIFY(!opened || !opened->isVisible());
        // Closing the window must leave the main window showing.
        QVERIFY(main->isVisible());
        QVERIFY(run.seam.shown.isEmpty());
    }
};

// Creates the QApplication the widget tests need and runs every slot of TestEvidence.
QTEST_MAIN(TestEvidence)
#include "tst_evidence.moc"

// The trends window of an account: what its charts show of a prepared archive, the text instead
// of empty charts, and the pictures saved from its context menu.

#include "accounts/frmLeftMenu.h"
#include "admin/frmTrends.h"
#include "data/ArchiveStore.h"
#include "tests/admin/AccountFiles.h"
#include "tests/admin/AdminSuite.h"
#include "shell/frmMain.h"
#include "tests/desktop/DesktopFixture.h"

#include <QAbstractBarSeries>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// Registers the period enum with Qt's meta-type system, so the QTest data columns below can hold
// it and QFETCH can read it back.
Q_DECLARE_METATYPE(ArchiveStore::Period)

namespace {

// The one account of every test; its name also appears in the expected window title and in the
// picture names suggested by the save dialog.
const QString kAccount = QStringLiteral("Newsletter");

// Each message as "yyyy-MM-dd hh:mm class:address class:address ...": a bounce of those
// addresses, or without any a reply naming none.
void archive(const QStringList &messages)
{
    // Account number 1 matches the number trendsOf passes to run.addAccount, so the entries land
    // in the archive of kAccount.
    OpenAccountDatabase account(1);
    for (const QString &message : messages) {
        const QStringList parts = message.split(QLatin1Char(' '));
        ArchiveEntry entry;
        // Joins the date and time again to parse them together; a malformed date gives an invalid
        // QDateTime.
        entry.received = QDateTime::fromString(parts.mid(0, 2).join(QLatin1Char(' ')), QStringLiteral("yyyy-MM-dd hh:mm"));
        // The whole line becomes the server id, so every distinct line is its own message, while
        // two identical lines would share one id.
        entry.serverId = QStringLiteral("uidl:") + message;
        // More than two parts means at least one address follows the time, so the entry is a
        // bounce; a date and time alone make a reply.
        entry.outcome = parts.size() > 2 ? ArchiveOutcome::Bounce : ArchiveOutcome::Reply;
        for (const QString &address : parts.mid(2))
            entry.addresses.push_back({address.section(QLatin1Char(':'), 1), address.section(QLatin1Char(':'), 0, 0),
                                       QString(), QString()});
        // The line itself serves as the message text.
        entry.text = message.toUtf8();
        ArchiveStore::add(account.db, entry);
    }
}

// Opens the trends of the account through the tree's context menu.
frmTrends *openTrends(DesktopFixture &run)
{
    frmLeftMenu *tree = run.tree();
    // The centre of the account's row is where a right click on that account would land.
    const QPoint at = tree->tviewFolder->visualItemRect(run.node(kAccount)).center();
    // Only builds the menu for that point, so it returns without waiting for a choice; without a
    // menu or without the trends action in it, no window is opened.
    QMenu *menu = tree->tviewFolder_ContextMenu(at);
    if (!menu || !menu->actions().contains(tree->mnuTreeShowTrends))
        return nullptr;
    // The menu is closed, and the action is then triggered directly, as choosing it would.
    menu->close();
    tree->mnuTreeShowTrends->trigger();
    // Returns the first visible top-level frmTrends; a hidden one is passed over.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *trends = qobject_cast<frmTrends *>(window); trends && trends->isVisible())
            return trends;
    return nullptr;
}

// The program with one account whose archive holds `messages` (as archive() takes them), and
// that account's trends.
frmTrends *trendsOf(DesktopFixture &run, const QStringList &messages)
{
    // The archive is filled after the account exists and before the program starts, so the window
    // reads these messages when it opens; a failed start gives null.
    run.addAccount(1, kAccount);
    archive(messages);
    return run.start() ? openTrends(run) : nullptr;
}

// Gives null unless the chart holds exactly one series and that series is a bar series; barsOf and
// domainsOf use the result unchecked.
QAbstractBarSeries *seriesOf(const QChartView *view)
{
    const QList<QAbstractSeries *> all = view->chart()->series();
    return all.size() == 1 ? qobject_cast<QAbstractBarSeries *>(all.first()) : nullptr;
}

// The columns of a chart, by the name of their axis.
QStringList categoriesOf(const QChartView *view, const QString &axisName)
{
    // An axis must match both in type and in object name; if none does, the one-item placeholder
    // list makes a failed QCOMPARE print the name of the axis not found.
    for (QAbstractAxis *axis : view->chart()->axes())
        if (auto *categories = qobject_cast<QBarCategoryAxis *>(axis); categories && axis->objectName() == axisName)
            return categories->categories();
    return {QStringLiteral("<no axis %1>").arg(axisName)};
}

// The dates written under the bars.
QStringList dateMarksOf(const QChartView *view)
{
    // The first visible category axis is read; hidden category axes are skipped.
    for (QAbstractAxis *axis : view->chart()->axes())
        if (auto *marks = qobject_cast<QCategoryAxis *>(axis); marks && axis->isVisible())
            return marks->categoriesLabels();
    return {QStringLiteral("<no date marks>")};
}

// The bars as "class=n,n,n" in the order they stack, joined by ";".
QString barsOf(const QChartView *view)
{
    // Each set's object name gives its class and its values follow in column order, so the first
    // day row reads "hard=2,0,0,0;soft=1,0,0,1;policy=0,0,0,1".
    QStringList sets;
    for (const QBarSet *set : seriesOf(view)->barSets()) {
        QStringList values;
        for (int i = 0; i < set->count(); ++i)
            values << QString::number(set->at(i));
        sets << set->objectName() + QLatin1Char('=') + values.join(QLatin1Char(','));
    }
    return sets.join(QLatin1Char(';'));
}

// The domain chart from the top down as "domain=n".
QStringList domainsOf(const QChartView *view)
{
    // Only the first bar set is read, which gives one count per domain category.
    const QStringList domains = categoriesOf(view, QStringLiteral("axisDomains"));
    const QBarSet *set = seriesOf(view)->barSets().value(0);
    QStringList shown;
    // Walks the categories from last to first, because this turns the axis order into the top-down
    // order of the expected lists.
    for (qsizetype i = domains.size() - 1; i >= 0; --i)
        shown << domains[i] + QLatin1Char('=') + QString::number(set->at(int(i)));
    return shown;
}

// `count` hard bounces at each of the domains named "d<count>.example", for the ranking.
QStringList hardBouncesAt(const QList<int> &counts)
{
    QStringList messages;
    for (int count : counts)
        for (int i = 0; i < count; ++i)
            messages << QStringLiteral("2026-11-03 09:%1 hard:user%1@d%2.example").arg(i, 2, 10, QLatin1Char('0')).arg(count);
    return messages;
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows of the test with the
// same name.
class TestTrends : public AdminSuite
{
    Q_OBJECT

private slots:
    void chartsOfAPreparedArchive_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<ArchiveStore::Period>("chosen");   // by the span, when the window opens
        QTest::addColumn<ArchiveStore::Period>("shown");    // then picked in the period box
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("bars");
        QTest::addColumn<QStringList>("domains");
        QTest::addColumn<QStringList>("marks");   // the dates written under the bars
        using P = ArchiveStore::Period;

        // Four days from 2 to 5 November: two hard bounces on the 2nd, at domains that differ only
        // in case; a reply alone on the 3rd; nothing on the 4th; and two bounces at midnight on
        // the 5th.
        const QStringList fewDays = {
            QStringLiteral("2026-11-02 08:15 hard:ann@mail.example soft:bob@web.example"),
            QStringLiteral("2026-11-02 23:59 hard:cy@Mail.Example"),
            QStringLiteral("2026-11-03 12:00"),
            QStringLiteral("2026-11-05 00:00 soft:dee@web.example policy:eve@corp.example"),
        };
        // The 4th has no message and the 3rd only a reply, so both stay as zero columns. The
        // domain chart counts only hard bounces and merges "Mail.Example" into "mail.example=2".
        QTest::newRow("days, a quiet day is zero")
            << fewDays << P::Day << P::Day
            << QStringList{"2 Nov", "3 Nov", "4 Nov", "5 Nov"}
            << QStringLiteral("hard=2,0,0,0;soft=1,0,0,1;policy=0,0,0,1")
            << QStringList{"mail.example=2"} << QStringList{"2 Nov", "3 Nov", "4 Nov", "5 Nov"};
        // All four days fall in the week of Monday 2 November, so each class sums into one column:
        // hard 2, soft 1+1, policy 1.
        QTest::newRow("the same days per week")
            << fewDays << P::Day << P::Week << QStringList{"2 Nov"} << QStringLiteral("hard=2;soft=2;policy=1")
            << QStringList{"mail.example=2"} << QStringList{"2 Nov"};

        // Sunday belongs to the week of the Monday before; six weeks and a day are counted per week.
        const QStringList weeks = {
            QStringLiteral("2026-11-08 18:00 hard:ann@mail.example"),
            QStringLiteral("2026-11-09 07:00 soft:bob@web.example soft:cy@web.example"),
            QStringLiteral("2026-12-20 21:00 hard:dee@corp.example"),
        };
        // The first Sunday counts with Monday 2 November and the last with Monday 14 December,
        // which gives seven columns; the two soft bounces of one message count as 2.
        QTest::newRow("weeks from Monday")
            << weeks << P::Week << P::Week
            << QStringList{"2 Nov", "9 Nov", "16 Nov", "23 Nov", "30 Nov", "7 Dec", "14 Dec"}
            << QStringLiteral("hard=1,0,0,0,0,0,1;soft=0,2,0,0,0,0,0")
            << QStringList{"corp.example=1", "mail.example=1"}
            << QStringList{"2 Nov", "9 Nov", "16 Nov", "23 Nov", "30 Nov", "7 Dec", "14 Dec"};
        // Per day, the same span is 43 columns, which the test checks only by count; the date
        // marks fall on the six Mondays, and the first day, a Sunday, gets none.
        QTest::newRow("those weeks per day, Mondays marked")
            << weeks << P::Week << P::Day << QStringList{} << QString() << QStringList{"corp.example=1", "mail.example=1"}
            << QStringList{"9 Nov", "16 Nov", "23 Nov", "30 Nov", "7 Dec", "14 Dec"};

        // Across a year end, the columns carry a two-digit year. The six classes stack as hard,
        // soft, policy, complaint, unknown, greylist, whatever their order in the message, and
        // only the one hard bounce reaches the domain chart.
        QTest::newRow("classes stack worst first, others after")
            << QStringList{QStringLiteral("2026-12-30 10:00 unknown:a@x.example greylist:b@x.example "
                                          "complaint:c@x.example"),
                           QStringLiteral("2027-01-02 10:00 policy:d@x.example soft:e@x.example hard:f@x.example")}
            << P::Day << P::Day << QStringList{"30 Dec 26", "31 Dec 26", "1 Jan 27", "2 Jan 27"}
            << QStringLiteral("hard=0,0,0,1;soft=0,0,0,1;policy=0,0,0,1;complaint=1,0,0,0;unknown=1,0,0,0;"
                              "greylist=1,0,0,0")
            << QStringList{"x.example=1"} << QStringList{"30 Dec 26", "31 Dec 26", "1 Jan 27", "2 Jan 27"};

        // The generated counts sum to 45 hard bounces, and the last message adds 3 more and 2 soft
        // ones, for 48 and 2. a.example and A.example merge to 2 and come before d2.example by
        // name. b.example takes the tenth place from d1.example, which also has 1. The soft
        // bounces at d9 and d1 add nothing to the domain counts.
        QTest::newRow("ten domains, most first, ties by name")
            << hardBouncesAt({3, 1, 9, 2, 5, 4, 7, 6, 8})
                   + QStringList{QStringLiteral("2026-11-03 10:00 soft:s1@d9.example soft:s2@d1.example "
                                                "hard:x@a.example hard:y@A.example hard:z@b.example")}
            << P::Day << P::Day << QStringList{"3 Nov"} << QStringLiteral("hard=48;soft=2")
            << QStringList{"d9.example=9", "d8.example=8", "d7.example=7", "d6.example=6", "d5.example=5",
                           "d4.example=4", "d3.example=3", "a.example=2", "d2.example=2", "b.example=1"}
            << QStringList{"3 Nov"};
    }

    // Checks the period chosen when the window opens, then switches the period through the combo
    // box, as a user would, before comparing the chart.
    void chartsOfAPreparedArchive()
    {
        QFETCH(QStringList, messages);
        QFETCH(ArchiveStore::Period, chosen);
        QFETCH(ArchiveStore::Period, shown);
        QFETCH(QStringList, columns);
        QFETCH(QString, bars);
        QFETCH(QStringList, domains);
        QFETCH(QStringList, marks);
        DesktopFixture run;
        frmTrends *trends = trendsOf(run, messages);
        QVERIFY(trends);
        QCOMPARE(trends->windowTitle(), QStringLiteral("Trends of Newsletter"));
        QCOMPARE(trends->shownPeriod(), chosen);
        // The combo box items carry the period as int data; if no item matches, findData gives -1,
        // which clears the box, and the next comparison fails.
        trends->cboPeriod->setCurrentIndex(trends->cboPeriod->findData(int(shown)));
        QCOMPARE(trends->shownPeriod(), shown);
        QVERIFY(trends->chartBounces->isVisible());
        QVERIFY(!trends->lblNoBounces->isVisible());
        QCOMPARE(seriesOf(trends->chartBounces)->objectName(), QStringLiteral("seriesBouncesByClass"));
        // The legend names each class as the README and the help do; the counts are bounces.
        for (const QBarSet *set : seriesOf(trends->chartBounces)->barSets())
            QCOMPARE(set->label(), set->objectName());
        // Collects the titles of the count axes of both charts; when a domain list is expected,
        // both charts must carry a "Bounces" axis.
        QStringList countTitles;
        for (QChartView *view : {trends->chartBounces, trends->chartDomains})
            for (const QAbstractAxis *axis : view->chart()->axes())
                if (axis->objectName() == QLatin1String("axisCounts") || axis->objectName() == QLatin1String("axisDomainCounts"))
                    countTitles << axis->titleText();
        QCOMPARE(countTitles, QStringList(domains.size() > 0 ? 2 : 1, QStringLiteral("Bounces")));
        // The chart title follows the period now shown, not the one chosen at opening.
        QCOMPARE(trends->chartBounces->chart()->title(),
                 shown == ArchiveStore::Period::Week ? QStringLiteral("Bounces per week") : QStringLiteral("Bounces per day"));
        // An empty column list marks the per-day view of the 43-day span, where only the number of
        // columns is checked and the bars are not.
        if (!columns.isEmpty()) {
            QCOMPARE(categoriesOf(trends->chartBounces, QStringLiteral("axisDates")), columns);
            QCOMPARE(barsOf(trends->chartBounces), bars);
        } else {
            QCOMPARE(categoriesOf(trends->chartBounces, QStringLiteral("axisDates")).size(), 43);
        }
        QCOMPARE(dateMarksOf(trends->chartBounces), marks);
        QCOMPARE(domainsOf(trends->chartDomains), domains);
        // No message box may appear while the charts are built.
        QVERIFY(run.seam.shown.isEmpty());
        trends->close();
    }

    // "Show trends" again brings the account's window forward with what was archived since.
    void showingTrendsAgainReadsTheArchiveAgain()
    {
        DesktopFixture run;
        // The window opens with one day and a single hard bounce.
        frmTrends *trends = trendsOf(run, {QStringLiteral("2026-11-02 08:15 hard:ann@mail.example")});
        QVERIFY(trends);
        QCOMPARE(barsOf(trends->chartBounces), QStringLiteral("hard=1"));
        // Archives a second day while the window is already open.
        archive({QStringLiteral("2026-11-03 09:00 soft:bob@web.example")});
        // Choosing the action again must give the same window, not a second one.
        QCOMPARE(openTrends(run), trends);
        // The chart now spans both days, so the earlier bounce gains a zero column and the new
        // soft class a set of its own.
        QCOMPARE(barsOf(trends->chartBounces), QStringLiteral("hard=1,0;soft=0,1"));
        // Counting the main window's frmTrends children shows that one window serves the account.
        QCOMPARE(run.main()->findChildren<frmTrends *>().size(), 1);
        trends->close();
    }

    // Without a bounce in the archive the window says so instead of drawing empty charts.
    void aTextInsteadOfEmptyCharts_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("bounces");
        // An empty archive, which shows the text.
        QTest::newRow("nothing archived") << QStringList{} << false;
        // Replies alone count as no bounces, even across two weeks.
        QTest::newRow("only replies") << QStringList{QStringLiteral("2026-11-02 08:00"), QStringLiteral("2026-11-09 08:00")}
                                      << false;
        // With only soft bounces, the bounce chart is drawn and the domain chart is replaced by
        // its own text.
        QTest::newRow("soft bounces only") << QStringList{QStringLiteral("2026-11-02 08:00 soft:a@b.example")} << true;
    }

    void aTextInsteadOfEmptyCharts()
    {
        QFETCH(QStringList, messages);
        QFETCH(bool, bounces);   // the one row with bounces has only soft ones
        DesktopFixture run;
        frmTrends *trends = trendsOf(run, messages);
        QVERIFY(trends);
        QCOMPARE(trends->lblNoBounces->isVisible(), !bounces);
        QCOMPARE(trends->chartBounces->isVisible(), bounces);
        QCOMPARE(trends->cboPeriod->isEnabled(), bounces);
        // The text about hard bounces goes with the bounce chart; in these rows, there are bounces
        // only in the soft row.
        QCOMPARE(trends->lblNoHardBounces->isVisible(), bounces);
        // None of the rows has a hard bounce, so the domain chart stays hidden in all three.
        QCOMPARE(trends->chartDomains->isVisible(), false);
        // The text is checked even where it is hidden, so it is the same in every row.
        QCOMPARE(trends->lblNoBounces->text(),
                 QStringLiteral("No bounces are archived for this account yet. They appear here after a check has "
                                "read some from its mailbox."));
        QVERIFY(run.seam.shown.isEmpty());
        trends->close();
    }

    // "Save as PNG…" in a chart's menu asks where, through the file dialog, and writes the chart
    // as it is shown; a file that cannot be written is named in a box.
    void saveAsPng_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QString>("answer");     // relative to a fresh folder; empty: cancelled
        QTest::addColumn<QString>("written");    // empty: nothing
        QTest::addColumn<QString>("failure");    // the start of the box shown, if any
        QTest::newRow("bounces") << "chartBounces" << "trend.png" << "trend.png" << QString();
        // Without a suffix, the written file gains ".png".
        QTest::newRow("domains, no suffix") << "chartDomains" << "domains" << "domains.png" << QString();
        QTest::newRow("cancelled") << "chartBounces" << QString() << QString() << QString();
        // The subfolder does not exist in the fresh folder, so writing fails; %1 is replaced with
        // the folder path when compared.
        QTest::newRow("missing folder") << "chartBounces" << "gone/trend.png" << QString()
                                        << QStringLiteral("The chart could not be saved as %1/gone/trend.png: ");
    }

    void saveAsPng()
    {
        QFETCH(QString, chart);
        QFETCH(QString, answer);
        QFETCH(QString, written);
        QFETCH(QString, failure);
        // A fresh temporary folder, removed at the end of the test, so only this save can put
        // files in it.
        QTemporaryDir folder;
        DesktopFixture run;
        frmTrends *trends = trendsOf(run, {QStringLiteral("2026-11-02 08:15 hard:ann@mail.example soft:bob@web.example")});
        QVERIFY(trends);
        // Picks the chart by the object name given in the row.
        auto *view = trends->findChild<QChartView *>(chart);
        // Builds the chart's context menu at its centre without showing it for a choice.
        QMenu *menu = trends->chart_ContextMenu(view, view->rect().center());
        QCOMPARE(menu->actions(), QList<QAction *>{trends->mnuSavePicture});
        QCOMPARE(trends->mnuSavePicture->text(), QStringLiteral("Save as PNG…"));
        menu->close();
        // Queues the answer the file dialog will give; an empty string stands for a cancelled
        // dialog.
        run.seam.fileAnswers.enqueue(answer.isEmpty() ? QString() : folder.filePath(answer));
        // Triggering only queues the save, so no dialog has been opened yet at the check below.
        trends->mnuSavePicture->trigger();
        QCOMPARE(run.seam.dialogs.size(), 0);   // not inside the menu's handling of the click
        // Delivers the queued calls posted to the window, which opens the dialog and performs the
        // save.
        QCoreApplication::sendPostedEvents(trends, QEvent::MetaCall);

        QCOMPARE(run.seam.dialogs.size(), 1);
        QCOMPARE(run.seam.dialogs.first().filter, QStringLiteral("PNG pictures (*.png)"));
        // The suggested file name joins the account name with the chart's name, so the two charts
        // get different defaults.
        QVERIFY2(run.seam.dialogs.first().folder.endsWith(chart == QLatin1String("chartDomains")
                                                              ? QStringLiteral("/Newsletter hard bounce domains.png")
                                                              : QStringLiteral("/Newsletter bounces.png")),
                 qPrintable(run.seam.dialogs.first().folder));
        QStringList boxes = run.seam.texts().mid(1);
        if (failure.isEmpty()) {
            QCOMPARE(boxes, QStringList{});
        } else {
            QCOMPARE(boxes.size(), 1);
            // Only the start of the box is compared, because the rest gives the reason the write
            // failed.
            QVERIFY2(boxes.first().startsWith(failure.arg(folder.path())), qPrintable(boxes.first()));
            QCOMPARE(run.seam.shown.last().icon, MsgIcon::Critical);
        }
        // The folder holds exactly the expected file, or nothing after a cancel or a failure.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), written.isEmpty() ? QStringList{} : QStringList{written});
        if (!written.isEmpty()) {
            const QImage picture(folder.filePath(written), "png");
            // The picture has the size of the widget in device pixels, so a ratio of 2 doubles
            // both sides.
            QCOMPARE(picture.size(), view->size() * view->devicePixelRatio());
            // Drawn, not blank: the chart's bars and texts give it many colours.
            QSet<QRgb> colours;
            // Samples every third pixel in both directions; more than 20 distinct colours show
            // that the chart was drawn and not left blank.
            for (int y = 0; y < picture.height(); y += 3)
                for (int x = 0; x < picture.width(); x += 3)
                    colours.insert(picture.pixel(x, y));
            QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
        }
        trends->close();
    }
};

// QTEST_MAIN creates the application and runs the slots of TestTrends; the moc include supplies
// the Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(TestTrends)
#include "tst_trends.moc"

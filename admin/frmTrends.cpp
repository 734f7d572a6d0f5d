/*
 * Reads one account's archive once through ArchiveStore and draws it as two charts: bounces per
 * day or per week stacked by class, and horizontal bars for the domains with the most hard
 * bounces. Form_Load reads the span, both period tables and the domain list, then picks the page
 * and the period and draws both charts. After that, the period box redraws only the bounce chart,
 * from the stored tables and without the database. Each draw builds a new chart and deletes the
 * one it replaces. A right click on either chart opens a menu whose one shared action saves that
 * view as PNG.
 */
#include "admin/frmTrends.h"

#include "admin/TrendTable.h"
#include "data/MessageSeam.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"
#include "kit/BounceClassCaption.h"
#include "kit/FormWidgets.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QCategoryAxis>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QImageWriter>
#include <QLabel>
#include <QMenu>
#include <QStackedBarSeries>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Domains the second chart names.
constexpr int kTopDomains = 10;

// One colour a class, the same in every run and every picture: red for what will never arrive,
// warm for what may, cool for the rest.
QColor classColour(const QString &bounceClass, int position)
{
    static const QHash<QString, QColor> known = {
        {QStringLiteral("hard"), QColor(0xc6, 0x28, 0x28)},     {QStringLiteral("soft"), QColor(0xf5, 0x9e, 0x0b)},
        {QStringLiteral("policy"), QColor(0x7e, 0x57, 0xc2)},   {QStringLiteral("complaint"), QColor(0x1e, 0x88, 0xe5)},
        {QStringLiteral("unknown"), QColor(0x90, 0xa4, 0xae)}};
    static const QVector<QColor> others = {QColor(0x26, 0xa6, 0x9a), QColor(0x8d, 0x6e, 0x63),
                                           QColor(0xec, 0x40, 0x7a), QColor(0x5c, 0x6b, 0xc0)};
    // A class outside the five listed takes one of four spare colours by its position in the
    // table, so position 5 gets others[1]; a listed class ignores its position.
    return known.value(bounceClass, others[position % others.size()]);
}

// The date of a column: short, with the year only when the span crosses one.
QString columnCaption(const QDate &start, bool withYear)
{
    return start.toString(withYear ? QStringLiteral("d MMM yy") : QStringLiteral("d MMM"));
}

// The dates a reader sees under the bars: each Monday over days (each day over a short span),
// and over weeks every few weeks, so that no label has to be cut short. Placed on the columns'
// own positions, 0 for the first.
QCategoryAxis *dateMarks(const TrendTable &table, bool withYear)
{
    constexpr int kMostLabels = 10;
    const int columns = int(table.starts().size());
    auto *axis = new QCategoryAxis;
    axis->setObjectName(QStringLiteral("axisDateMarks"));
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Columns sit at whole positions 0, 1, 2 and so on; running from -0.5 to columns - 0.5 leaves
    // half a column at each end, so the first and last bars are not cut.
    axis->setRange(-0.5, columns - 0.5);
    axis->setStartValue(-0.5);
    // Without the day rule the aim is about ten labels: 52 weekly columns give (52 + 9) / 10 = 6,
    // a label every sixth week. An empty table still gets a step of 1 and no label.
    int every = std::max(1, (columns + kMostLabels - 1) / kMostLabels);
    int first = 0;
    // Over more than ten days the labels fall on whole weeks. For 90 days, 90 / 7 = 12 and (12 +
    // 9) / 10 = 2, so a label every 14th day from the first Monday; 30 days give every Monday. The
    // search for a Monday stops at the last column.
    if (table.period() == ArchiveStore::Period::Day && columns > kMostLabels) {
        every = 7 * std::max(1, (columns / 7 + kMostLabels - 1) / kMostLabels);
        while (first < columns - 1 && table.starts()[first].dayOfWeek() != Qt::Monday)
            ++first;
    }
    for (int column = first; column < columns; column += every)
        axis->append(columnCaption(table.starts()[column], withYear), column);
    return axis;
}

// An axis from 0 to a round number above `largest`, about five whole-number steps of 1, 2 or 5
// times a power of ten.
void countAxis(QValueAxis *axis, int largest)
{
    // The step grows 1, 2, 5, 10, 20, 50 and so on until five steps reach largest. For 37, the
    // steps 1, 2 and 5 fall short and 10 is taken; the top is then ceil(3.7) * 10 = 40, with ticks
    // at 0, 10, 20, 30 and 40. For 0 or less the axis runs from 0 to 1.
    double step = 1;
    for (double magnitude = 1; step * 5 < largest; magnitude *= 10)
        for (const double unit : {1.0, 2.0, 5.0}) {
            step = unit * magnitude;
            if (step * 5 >= largest)
                break;
        }
    const double top = std::max(step, std::ceil(largest / step) * step);
    axis->setRange(0, top);
    axis->setTickCount(int(std::lround(top / step)) + 1);
    // Every tick is a whole multiple of the step, so labels are printed as integers.
    axis->setLabelFormat(QStringLiteral("%d"));
}

QChart *plainChart(const QString &title)
{
    // The new chart has no parent; it belongs to the caller until a view is given it.
    auto *chart = new QChart;
    chart->setTheme(QChart::ChartThemeLight);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTitle(title);
    QFont titleFont = chart->titleFont();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(6, 6, 6, 6));
    return chart;
}

QString spanText(const ArchiveStore::ReceivedSpan &span)
{
    const QString format = QStringLiteral("d MMMM yyyy");
    // A span of a single day names that one date, not a range from the date to itself.
    return span.first == span.last
        ? QStringLiteral("Archived messages of %1").arg(span.first.toString(format))
        : QStringLiteral("Archived messages from %1 to %2").arg(span.first.toString(format), span.last.toString(format));
}

} // namespace

frmTrends::frmTrends(const QString &accountName, QWidget *parent) : QWidget(parent, Qt::Window), m_accountName(accountName)
{
    setObjectName(QStringLiteral("frmTrends"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Trends of %1").arg(accountName));
    resize(1040, 560);
    actAsSecondaryWindow(this);

    cboPeriod = named(new QComboBox, "cboPeriod");
    // Each item carries its ArchiveStore::Period as an int; shownPeriod and Form_Load's findData
    // turn it back into a period.
    cboPeriod->addItem(QStringLiteral("Per day"), int(ArchiveStore::Period::Day));
    cboPeriod->addItem(QStringLiteral("Per week"), int(ArchiveStore::Period::Week));
    lblSpan = named(new QLabel, "lblSpan");
    lblNoBounces = named(new QLabel(QStringLiteral("No bounces are archived for this account yet. They appear here "
                                                   "after a check has read some from its mailbox.")),
                         "lblNoBounces");
    lblNoBounces->setAlignment(Qt::AlignCenter);
    lblNoBounces->setWordWrap(true);

    // One action owned by the window serves every context menu; m_menuView tells it which chart to
    // save.
    mnuSavePicture = new QAction(QStringLiteral("Save as PNG…"), this);
    mnuSavePicture->setObjectName(QStringLiteral("mnuSavePicture"));
    // The file dialog runs its own event loop: it opens once the menu, which deletes itself on
    // close, has finished with the click.
    connect(mnuSavePicture, &QAction::triggered, this, [this] {
        runAfterCurrentEvent(this, [this] { SaveChartPicture(m_menuView); });
    });

    // Page 0 holds the two charts and page 1 the note for an empty archive; Form_Load chooses
    // between them.
    m_pages = new QStackedWidget;
    m_pages->addWidget(buildChartsPage());
    m_pages->addWidget(lblNoBounces);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Bounces")));
    top->addWidget(cboPeriod);
    top->addSpacing(16);
    top->addWidget(lblSpan, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(top);
    layout->addWidget(m_pages, 1);

    // Connected only after the items were added, because adding the first item changes the current
    // index and would otherwise draw before the archive has been read.
    connect(cboPeriod, &QComboBox::currentIndexChanged, this, &frmTrends::cboPeriod_Click);
}

QWidget *frmTrends::buildChartsPage()
{
    chartBounces = named(new QChartView, "chartBounces");
    chartDomains = named(new QChartView, "chartDomains");
    lblNoHardBounces = named(new QLabel(QStringLiteral("No hard bounces in this archive.")), "lblNoHardBounces");
    lblNoHardBounces->setAlignment(Qt::AlignCenter);
    // Both views share one handler, which is told the view so that the menu saves the chart it was
    // opened on.
    for (QChartView *view : {chartBounces, chartDomains}) {
        view->setRenderHint(QPainter::Antialiasing);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &pos) { chart_ContextMenu(view, pos); });
    }
    // The domain side switches between its chart and its note on its own, apart from the outer
    // pages.
    m_domainPages = new QStackedWidget;
    m_domainPages->addWidget(chartDomains);
    m_domainPages->addWidget(lblNoHardBounces);

    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // The bounce chart takes three fifths of the width and the domain side two fifths.
    layout->addWidget(chartBounces, 3);
    layout->addWidget(m_domainPages, 2);
    return page;
}

bool frmTrends::Form_Load(const QSqlDatabase &db)
{
    return guardedRun(QStringLiteral("Error in frmTrends Form_Load"), [&] {
        m_span = ArchiveStore::receivedSpan(db);
        // The three tables are queried only for a valid span.
        if (m_span.first.isValid()) {
            m_days = ArchiveStore::bouncesPerPeriod(db, ArchiveStore::Period::Day, m_span.first, m_span.last);
            m_weeks = ArchiveStore::bouncesPerPeriod(db, ArchiveStore::Period::Week, m_span.first, m_span.last);
            m_domains = ArchiveStore::topHardBounceDomains(db, m_span.first, m_span.last, kTopDomains);
        }
        // Whether the charts are shown depends on the daily counts alone.
        const bool any = !m_days.isEmpty();
        m_pages->setCurrentWidget(any ? m_pages->widget(0) : lblNoBounces);
        cboPeriod->setEnabled(any);
        lblSpan->setText(m_span.first.isValid() ? spanText(m_span) : QString());
        if (!any)
            return;
        // The box gets the period TrendTable suggests for the span. The blocker keeps that change
        // from calling cboPeriod_Click, so the bounce chart is drawn once, below, after the box
        // already holds the period drawBounces reads.
        const ArchiveStore::Period period = TrendTable::periodFor(m_span.first, m_span.last);
        const QSignalBlocker quiet(cboPeriod);
        cboPeriod->setCurrentIndex(cboPeriod->findData(int(period)));
        drawBounces();
        drawDomains();
    });
}

ArchiveStore::Period frmTrends::shownPeriod() const
{
    return ArchiveStore::Period(cboPeriod->currentData().toInt());
}

void frmTrends::cboPeriod_Click()
{
    // Only the bounce chart depends on the period; the domain chart stays as drawn.
    guardedRun(QStringLiteral("Error in cboPeriod_Click"), [&] { drawBounces(); });
}

void frmTrends::drawBounces()
{
    const ArchiveStore::Period period = shownPeriod();
    // The stored counts of the shown period go through TrendTable, which supplies the column
    // starts, the classes, each class's counts per column and the largest column for the count
    // axis.
    const TrendTable table(period, m_span.first, m_span.last, period == ArchiveStore::Period::Day ? m_days : m_weeks);
    const bool weeks = period == ArchiveStore::Period::Week;

    auto *series = new QStackedBarSeries;
    series->setObjectName(QStringLiteral("seriesBouncesByClass"));
    series->setBarWidth(0.85);
    // One bar set per class, in the table's order. The set's object name is the raw class and its
    // legend text the caption; the position keeps unlisted classes apart in colour.
    for (int position = 0; position < table.classes().size(); ++position) {
        const QString &bounceClass = table.classes()[position];
        auto *set = new QBarSet(bounceClassCaption(bounceClass));
        set->setObjectName(bounceClass);
        const QColor colour = classColour(bounceClass, position);
        set->setColor(colour);
        set->setBorderColor(colour);
        for (int count : table.countsOf(bounceClass))
            set->append(count);
        series->append(set);
    }

    QChart *chart = plainChart(weeks ? QStringLiteral("Bounces per week")
                                     : QStringLiteral("Bounces per day"));
    chart->addSeries(series);
    auto *dates = new QBarCategoryAxis;
    dates->setObjectName(QStringLiteral("axisDates"));
    // Captions carry the year only when the span's first and last dates fall in different years.
    const bool withYear = m_span.first.year() != m_span.last.year();
    for (const QDate &start : table.starts())
        dates->append(columnCaption(start, withYear));
    // The columns' own axis lays the bars out; the marks below it say the dates.
    dates->setVisible(false);
    // The marks share the bottom edge but are not attached to the series; they line up with the
    // bars because dateMarks uses the same column positions.
    QCategoryAxis *marks = dateMarks(table, withYear);
    marks->setTitleText(weeks ? QStringLiteral("Weeks from Monday") : QStringLiteral("Days"));
    auto *counts = new QValueAxis;
    counts->setObjectName(QStringLiteral("axisCounts"));
    counts->setTitleText(QStringLiteral("Bounces"));
    countAxis(counts, table.largestColumn());
    chart->addAxis(dates, Qt::AlignBottom);
    chart->addAxis(marks, Qt::AlignBottom);
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(dates);
    series->attachAxis(counts);
    chart->legend()->setAlignment(Qt::AlignBottom);

    // QChartView::setChart releases the previous chart without deleting it, so the old one is
    // deleted here after the swap; on the first draw it is null.
    QChart *old = chartBounces->chart();
    chartBounces->setChart(chart);
    delete old;
}

void frmTrends::drawDomains()
{
    // An empty domain list still builds an empty chart behind the note.
    m_domainPages->setCurrentWidget(m_domains.isEmpty() ? static_cast<QWidget *>(lblNoHardBounces) : chartDomains);
    auto *set = new QBarSet(QStringLiteral("Hard bounces"));
    set->setObjectName(QStringLiteral("hard"));
    set->setColor(classColour(QStringLiteral("hard"), 0));
    set->setBorderColor(set->color());
    set->setLabelColor(QColor(0x33, 0x33, 0x33));
    auto *domains = new QBarCategoryAxis;
    domains->setObjectName(QStringLiteral("axisDomains"));
    int largest = 0;
    // Bars are drawn from the bottom up; the most bounced domain goes on top.
    for (auto it = m_domains.crbegin(); it != m_domains.crend(); ++it) {
        // m_domains is walked from its end, so its first entry is appended last and drawn at the
        // top.
        set->append(it->count);
        domains->append(it->domain);
        largest = std::max(largest, it->count);
    }
    auto *series = new QHorizontalBarSeries;
    series->setObjectName(QStringLiteral("seriesHardDomains"));
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setBarWidth(0.7);

    QChart *chart = plainChart(QStringLiteral("Domains with the most hard bounces"));
    chart->addSeries(series);
    auto *counts = new QValueAxis;
    counts->setObjectName(QStringLiteral("axisDomainCounts"));
    // For a longest bar of 40 the axis is asked for 40 + 5 + 1 = 46, which gives steps of 10 up to
    // 50.
    counts->setTitleText(QStringLiteral("Bounces"));
    // Room right of the longest bar for its number.
    countAxis(counts, largest + largest / 8 + 1);
    domains->setGridLineVisible(false);
    chart->addAxis(domains, Qt::AlignLeft);
    chart->addAxis(counts, Qt::AlignBottom);
    series->attachAxis(domains);
    series->attachAxis(counts);
    // With a single bar set, a legend would add nothing.
    chart->legend()->hide();

    QChart *old = chartDomains->chart();
    chartDomains->setChart(chart);
    delete old;
}

QMenu *frmTrends::chart_ContextMenu(QChartView *view, const QPoint &pos)
{
    // Kept for mnuSavePicture, whose save runs later, after the menu has closed.
    m_menuView = view;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mnuChartContext"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(mnuSavePicture);
    // popup returns at once; the menu is a child of the window and deletes itself when it closes.
    menu->popup(view->viewport()->mapToGlobal(pos));
    return menu;
}

void frmTrends::SaveChartPicture(QChartView *view)
{
    // Without a view nothing is saved, as when the action fires before any menu was opened.
    if (!view)
        return;
    const MessageCollector oneBox;
    guardedRun(QStringLiteral("Error in SaveChartPicture"), [&] {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // Falls back to the home folder when the pictures location is unknown or is not a
        // directory.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QDir::homePath();
        const QString what = view == chartDomains ? QStringLiteral("hard bounce domains") : QStringLiteral("bounces");
        QString name = QStringLiteral("%1 %2.png").arg(m_accountName, what);
        // A slash in the account name would otherwise turn the suggested name into a subfolder.
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        QString path = messageSeam().getSaveFileName(QStringLiteral("Save as PNG"), QDir(folder).filePath(name),
                                                     QStringLiteral("PNG pictures (*.png)"));
        // An empty answer from the dialog writes nothing.
        if (path.isEmpty())
            return;
        // A name without a suffix gets .png, so "trends" becomes "trends.png". A name with another
        // suffix is kept as it is, and the writer still writes PNG.
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".png");
        QImageWriter writer(path, "png");
        // grab renders the view at its current size on screen.
        if (!writer.write(view->grab().toImage()))
            msgError(QStringLiteral("The chart could not be saved as %1: %2")
                         .arg(QDir::toNativeSeparators(path), writer.errorString()));
    });
}

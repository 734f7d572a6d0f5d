/*
 * Lays archived bounce counts out as a grid for a chart: the constructor builds one column start
 * for each day or Monday-led week from `first` to `last`, then adds each count into its class's
 * row at the column of its period. Rows are created only for classes with a positive count in
 * range, zero-filled to the column count. The row order comes from classRank: known classes in
 * their fixed order, any other class after them alphabetically. countsOf, largestColumn and total
 * read the finished grid and never change it.
 */
#include "admin/TrendTable.h"

#include <algorithm>

namespace {

// The recogniser's classes, worst first: the bottom of every stack.
const QStringList kKnownClasses = {QStringLiteral("hard"), QStringLiteral("soft"), QStringLiteral("policy"),
                                   QStringLiteral("complaint"), QStringLiteral("unknown")};

// periodFor compares against this: a span of 34 days gives days, 35 or more gives weeks.
constexpr qint64 kLongestDailySpan = 35;

int classRank(const QString &bounceClass)
{
    // A class outside the list ranks after every known one, at 5, so unknown names sort last.
    const qsizetype known = kKnownClasses.indexOf(bounceClass);
    return known >= 0 ? int(known) : int(kKnownClasses.size());
}

} // namespace

TrendTable::TrendTable(ArchiveStore::Period period, const QDate &first, const QDate &last,
                       const QVector<ArchivePeriodCount> &counts)
    : m_period(period)
{
    // An invalid or reversed range leaves no columns, and then every count below is dropped.
    if (first.isValid() && last.isValid() && first <= last) {
        const int step = period == ArchiveStore::Period::Day ? 1 : 7;
        // Starting at the period start of `first` aligns weekly columns on Mondays: a Wednesday
        // `first` gives a first column two days earlier, and steps of 7 keep each later column on
        // a Monday.
        for (QDate start = periodStart(period, first); start <= last; start = start.addDays(step))
            m_starts.push_back(start);
    }
    for (const ArchivePeriodCount &count : counts) {
        const qsizetype column = m_starts.indexOf(periodStart(period, count.start));
        // Counts whose period falls outside the columns, and zero or negative counts, add nothing
        // and create no row.
        if (column < 0 || count.count <= 0)
            continue;
        QVector<int> &row = m_counts[count.bounceClass];
        // A row is made on its first count and sized to every column, so later indexing by column
        // stays in range.
        if (row.isEmpty())
            row.fill(0, m_starts.size());
        // Several counts can land in one column, such as the days of one week, and they add up.
        row[column] += count.count;
    }
    m_classes = m_counts.keys();
    // Within the known classes their list order wins; ties among unknown classes fall back to
    // plain string order.
    std::sort(m_classes.begin(), m_classes.end(), [](const QString &a, const QString &b) {
        return classRank(a) != classRank(b) ? classRank(a) < classRank(b) : a < b;
    });
}

ArchiveStore::Period TrendTable::periodFor(const QDate &first, const QDate &last)
{
    return first.daysTo(last) < kLongestDailySpan ? ArchiveStore::Period::Day : ArchiveStore::Period::Week;
}

QDate TrendTable::periodStart(ArchiveStore::Period period, const QDate &day)
{
    return period == ArchiveStore::Period::Day ? day : day.addDays(1 - day.dayOfWeek());
}

QVector<int> TrendTable::countsOf(const QString &bounceClass) const
{
    // A class with no row gets a fresh all-zero vector of the column count, so callers can index
    // it like any row.
    return m_counts.value(bounceClass, QVector<int>(m_starts.size(), 0));
}

int TrendTable::largestColumn() const
{
    int largest = 0;
    // With no columns, the result stays 0.
    for (qsizetype column = 0; column < m_starts.size(); ++column) {
        int sum = 0;
        for (const QVector<int> &row : m_counts)
            sum += row[column];
        largest = std::max(largest, sum);
    }
    return largest;
}

int TrendTable::total() const
{
    int sum = 0;
    for (const QVector<int> &row : m_counts)
        for (int count : row)
            sum += count;
    return sum;
}

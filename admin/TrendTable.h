#pragma once

#include "data/ArchiveStore.h"

#include <QDate>
#include <QHash>
#include <QStringList>
#include <QVector>

// The bounces of an archive laid out for a chart: one column for every day or week from the
// first to the last (zero where nothing bounced), one row for every class that bounced, the
// known classes in a fixed order so that they stack the same way every time.
class TrendTable
{
public:
    TrendTable(ArchiveStore::Period period, const QDate &first, const QDate &last,
               const QVector<ArchivePeriodCount> &counts);

    // Days up to five weeks of archive, weeks beyond: enough columns to see a pattern, few
    // enough to read their dates.
    static ArchiveStore::Period periodFor(const QDate &first, const QDate &last);
    // The day itself, or the Monday of its week.
    static QDate periodStart(ArchiveStore::Period period, const QDate &day);

    ArchiveStore::Period period() const { return m_period; }
    // Each column's day, or its week's Monday, in date order.
    const QVector<QDate> &starts() const { return m_starts; }
    const QStringList &classes() const { return m_classes; }
    // One count a column; zeros for a class that did not bounce.
    QVector<int> countsOf(const QString &bounceClass) const;
    // The largest sum of one column.
    int largestColumn() const;
    int total() const;

private:
    ArchiveStore::Period m_period;
    QVector<QDate> m_starts;
    QStringList m_classes;
    QHash<QString, QVector<int>> m_counts;
};

/*
 * Builds the two things every export writer shares: the plain list of a selection's addresses, and
 * the time stamp that export file names carry. The stamp is made from whatever time it is given,
 * so a writer's clock, and a test's fixed clock, decides it.
 */
#include "export/ExportWriter.h"

#include "data/VandrelError.h"

QStringList selectionAddresses(const ExportSelection &selection)
{
    QStringList addresses;
    // Reserving once avoids regrowing the list, since each row adds exactly one address.
    addresses.reserve(selection.rowCount());
    for (const ExportedAddress &row : selection.rows)
        addresses << row.Email;
    return addresses;
}

QString GetCurrentTimeStamp(const QDateTime &now)
{
    return guarded(QStringLiteral("Error in GetCurrentTimeStamp"), QString(), [&] {
        if (!now.isValid())
            throw VandrelException(13, QStringLiteral("Type mismatch"), QStringLiteral("Vandrel"),
                                   ErrorCodes::HelpContextBase + 13);
        const QDate date = now.date();
        // Milliseconds are cut down to whole seconds. For example, 01:02:03 gives 3723 and
        // 00:00:09 gives 9, because the seconds are never padded.
        const int seconds = now.time().msecsSinceStartOfDay() / 1000;
        // Month and day are padded to two digits, so month 3 becomes "03".
        return (QString::number(date.year()).rightJustified(2, QLatin1Char('0'))
                + QString::number(date.month()).rightJustified(2, QLatin1Char('0'))
                + QString::number(date.day()).rightJustified(2, QLatin1Char('0'))
                + QString::number(seconds))
            .trimmed();
    });
}

/*
 * Builds a fixed set of bounce histories as Postfix-style delivery reports and derives, from the
 * same table, the lines the removal rule is expected to produce. histories() is the single source:
 * messages() turns each bounce into one report dated `now` minus its age, expected() keeps only
 * the addresses that have a reason and formats them, and addresses() lists every address.
 * protect() writes protected entries into the settings database of the current program folder.
 * messages() and expected() need the same `now`, or at least the same day, so that the day in a
 * hard reason matches the report's date.
 */
#include "tests/checking/RemovalHistories.h"

#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/ProgramFolder.h"
#include "data/RemovalStore.h"

#include <QLocale>

namespace RemovalHistories {

namespace {

// The enhanced status code and diagnostic text a report carries; the histories mix the three kinds
// kHard, kSoft and kPolicy.
struct Failure
{
    const char *status;
    const char *diagnostic;
};
const Failure kHard{"5.1.1", "550 5.1.1 user unknown"};
const Failure kSoft{"4.2.2", "452 4.2.2 mailbox full"};
const Failure kPolicy{"5.7.1", "550 5.7.1 message rejected as spam"};

struct History
{
    const char *address;
    // Ages in days of its bounces, with what each said.
    QList<QPair<int, Failure>> bounces;
    // The reason the rule gives; "hard" is followed by the day of its bounce. Empty: it stays.
    const char *reason;
};

QList<History> histories()
{
    return {
        {"gone@bounced.example", {{3, kHard}}, "hard: 5.1.1 user unknown"},
        {"full@bounced.example", {{1, kSoft}, {3, kSoft}, {7, kSoft}, {12, kSoft}, {25, kSoft}}, "5 soft in 30 days"},
        {"mixed@bounced.example", {{2, kSoft}, {4, kSoft}, {6, kSoft}, {8, kPolicy}, {10, kPolicy}},
         "3 soft, 2 policy in 30 days"},
        // Four within the window; the two older ones no longer count.
        {"aging@bounced.example", {{1, kSoft}, {2, kSoft}, {3, kSoft}, {4, kSoft}, {35, kSoft}, {45, kSoft}}, ""},
        {"once@bounced.example", {{1, kSoft}}, ""},
        {"seed@keep.example", {{3, kHard}}, ""},
    };
}

// Chained arg() calls fill the lowest remaining marker: the recipient takes %1, the serial %2,
// then status, date and diagnostic take %3, %4 and %5. The serial keeps each report's boundary and
// Message-Id distinct.
QByteArray report(const QString &recipient, const Failure &failure, const QDateTime &date, int serial)
{
    // In Postfix's layout, the report's date in its Date field and again in Arrival-Date.
    return QStringLiteral(
               "Date: %4\r\n"
               "From: MAILER-DAEMON@mx.bounced.example (Mail Delivery System)\r\n"
               "Subject: Undelivered Mail Returned to Sender\r\n"
               "To: newsletter@sender.example\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: multipart/report; report-type=delivery-status;\r\n"
               "\tboundary=\"history-%2\"\r\n"
               "Message-Id: <history-%2@mx.bounced.example>\r\n"
               "\r\n"
               "--history-%2\r\n"
               "Content-Description: Notification\r\n"
               "Content-Type: text/plain; charset=us-ascii\r\n"
               "\r\n"
               "This is the mail system at host mx.bounced.example.\r\n"
               "\r\n"
               "--history-%2\r\n"
               "Content-Description: Delivery report\r\n"
               "Content-Type: message/delivery-status\r\n"
               "\r\n"
               "Reporting-MTA: dns; mx.bounced.example\r\n"
               "Arrival-Date: %4\r\n"
               "\r\n"
               "Final-Recipient: rfc822; %1\r\n"
               "Original-Recipient: rfc822;%1\r\n"
               "Action: failed\r\n"
               "Status: %3\r\n"
               "Diagnostic-Code: smtp; %5\r\n"
               "\r\n"
               "--history-%2--\r\n")
        .arg(recipient)
        .arg(serial)
        .arg(QLatin1String(failure.status), date.toString(Qt::RFC2822Date), QLatin1String(failure.diagnostic))
        .toUtf8();
}

} // namespace

QList<QByteArray> messages(const QDateTime &now)
{
    QList<QByteArray> result;
    for (const History &history : histories())
        for (const auto &[age, failure] : history.bounces)
            result << report(QLatin1String(history.address), failure, now.addDays(-age), int(result.size() + 1));
    return result;
}

QStringList expected(const QDateTime &now)
{
    QStringList lines;
    for (const History &history : histories()) {
        QString reason = QLatin1String(history.reason);
        if (reason.isEmpty())
            continue;
        // A hard reason gets the day of its first bounce appended, as "d MMM" when that day falls
        // in `now`'s year and with the year added when it does not. QLocale::c() keeps the month
        // names in English whatever the system locale is.
        if (reason.startsWith(QLatin1String("hard"))) {
            const QDate day = now.addDays(-history.bounces.first().first).date();
            reason += QStringLiteral(", ")
                + QLocale::c().toString(day, day.year() == now.date().year() ? QStringLiteral("d MMM")
                                                                             : QStringLiteral("d MMM yyyy"));
        }
        lines << QLatin1String(history.address) + QLatin1Char('\t') + reason;
    }
    // Sorted so that the result can be compared directly with a list ordered by address.
    lines.sort();
    return lines;
}

QStringList addresses()
{
    QStringList result;
    for (const History &history : histories())
        result << QLatin1String(history.address);
    result.sort();
    return result;
}

QString protectedDomain()
{
    return QStringLiteral("keep.example");
}

void protect(const QStringList &entries)
{
    QSqlDatabase settings = openFileDataSource(fileDsnConnectionString(programPath(QStringLiteral("Settings.dsn"))),
                                               QStringLiteral("admin"), InstallSettings::databasePassword());
    // The settings are upgraded on the same connection before the entries are written; each call
    // opens and closes its own connection.
    RemovalStore::upgradeSettings(settings);
    RemovalStore::writeProtectedEntries(settings, entries);
    closeDatabase(settings);
}

} // namespace RemovalHistories

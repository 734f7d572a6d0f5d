// The account's rolling log in tblLogFile.
#include "EngineLog.h"

#include "CInterface.h"
#include "Query.h"
#include "TextRoutines.h"
#include "VandrelError.h"

#include <QDateTime>
#include <QLocale>

#include <utility>

namespace {

// Past this many rows before an insert, the oldest RollOverLines lines are dropped.
constexpr int MaxRowsBeforeInsert = 2000;
constexpr int RollOverLines = 502;

bool isZoneSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',');
}

// The first time-zone field ("t", "tt", ...) outside quoted text as [begin, end), or begin -1.
std::pair<qsizetype, qsizetype> zoneField(const QString &format)
{
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || format[i] != QLatin1Char('t'))
            continue;
        qsizetype end = i;
        while (end < format.size() && format[end] == QLatin1Char('t'))
            ++end;
        return {i, end};
    }
    return {-1, -1};
}

// The locale's long time format without its time zone: seconds matter in a log, the zone does
// not.
QString logTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    for (;;) {
        auto [begin, end] = zoneField(format);
        if (begin < 0)
            break;
        // The brackets some locales put around the zone ("(t)", "[t]") go with it.
        if (begin > 0 && end < format.size()
            && ((format[begin - 1] == QLatin1Char('(') && format[end] == QLatin1Char(')'))
                || (format[begin - 1] == QLatin1Char('[') && format[end] == QLatin1Char(']')))) {
            --begin;
            ++end;
        }
        // So does what separates it from the time: the blanks and commas after it when it comes
        // first, else those before it.
        if (end < format.size() && (begin == 0 || !isZoneSeparator(format[begin - 1]))) {
            while (end < format.size() && isZoneSeparator(format[end]))
                ++end;
        } else {
            while (begin > 0 && isZoneSeparator(format[begin - 1]))
                --begin;
        }
        format.remove(begin, end - begin);
    }
    // Qt passes CLDR's day period "B" through as a letter; the AM/PM marker is what it means.
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && format[i] == QLatin1Char('B'))
            format.replace(i, 1, QStringLiteral("AP"));
    }
    return format;
}

} // namespace

QString LogTimeStamp(const QLocale &locale, const QDateTime &when)
{
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(when.time(), logTimeFormat(locale));
}

bool StoreInLogFile(const QSqlDatabase &processDb, const QString &message, const QString &colour)
{
    return guardedRun(QStringLiteral("Error in  StoreInLogFile"), [&] {
        const QString line = LogTimeStamp(QLocale(), QDateTime::currentDateTime()) + QLatin1Char(' ') + message;
        // The insert and the roll-over form one transaction, so a failure between the
        // delete and the renumbering cannot leave a gap in the numbering.
        inTransaction(processDb, [&] {
            const Snapshot highest = selectSnapshot(processDb,
                                                    QStringLiteral("Select Max(SeqNumber) from tblLogFile "));
            const QVariant max = highest.isEmpty() ? QVariant() : highest.value(0, 0);
            const qint16 last = max.isNull() ? 0 : toInt16(max);
            const int rowsBefore = toInt32(
                selectSnapshot(processDb, QStringLiteral("Select Count(*) from tblLogFile ")).value(0, 0));
            insertRow(processDb, QStringLiteral("tblLogFile"),
                      {{QStringLiteral("SeqNumber"), toInt16(qint64(last) + 1)},
                       {QStringLiteral("LogLine"), TextPosition::trimBlanks(line).toString()},
                       {QStringLiteral("Colour"), TextPosition::trimBlanks(colour).toString()}});
            if (rowsBefore > MaxRowsBeforeInsert) {
                executeStatement(processDb,
                                 QStringLiteral("Delete from tblLogFile where SeqNumber <= %1 ").arg(RollOverLines));
                executeStatement(processDb,
                                 QStringLiteral("Update tblLogFile  Set SeqNumber =  SeqNumber - %1 ").arg(RollOverLines));
            }
        });
    });
}

void CInterface::StoreInLogFile(const QString &message, const QString &colour)
{
    ::StoreInLogFile(ProcessDbConnection, message, colour);
}

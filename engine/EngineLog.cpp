// The account's rolling log in tblLogFile.
#include "engine/EngineLog.h"

#include "engine/CInterface.h"
#include "data/LogStore.h"
#include "engine/TextRoutines.h"
#include "data/VandrelError.h"

#include <QDateTime>
#include <QLocale>

#include <utility>

namespace {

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
        LogStore::appendToRollingLog(processDb, {TextPosition::trimBlanks(line).toString(),
                                                 TextPosition::trimBlanks(colour).toString()});
    });
}

void CInterface::StoreInLogFile(const QString &message, const QString &colour)
{
    ::StoreInLogFile(ProcessDbConnection, message, colour);
}

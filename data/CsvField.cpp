/*
 * Turns a text into one CSV field, left bare unless a quote, comma, CR or LF forces quotes, e.g.
 * a"b becomes "a""b".
 */
#include "data/CsvField.h"

QString csvField(const QString &text)
{
    const bool quoted = text.contains(QLatin1Char('"')) || text.contains(QLatin1Char(','))
        || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    if (!quoted)
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

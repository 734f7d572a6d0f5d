/*
 * Small text tools for the recognisers: a line reader that drops CR LF or LF, a header reader that
 * keeps each field as views into the given block, on-demand unfolding of values, RFC 2047 decoding
 * and shortening. Every HeaderField points into the block passed to readHeaderFields, so that text
 * must outlive the fields. The reader and the unfolding stop at character bounds, so long input
 * costs bounded time.
 */
#include "engine/recognition/ReportText.h"

#include <QByteArray>
#include <QStringDecoder>

namespace ReportText {

LineReader::LineReader(QStringView text, qsizetype characterLimit)
    : m_text(text.left(characterLimit))
{
}

bool LineReader::next(QStringView &line)
{
    if (m_position >= m_text.size())
        return false;
    const qsizetype lf = indexOfChar(m_text, u'\n', m_position);
    const qsizetype end = lf < 0 ? m_text.size() : lf;
    qsizetype lineEnd = end;
    // A CR before the LF is dropped, so CR LF and bare LF give the same lines; a CR ending the
    // text without an LF is dropped as well.
    if (lineEnd > m_position && m_text[lineEnd - 1] == QLatin1Char('\r'))
        --lineEnd;
    line = m_text.mid(m_position, lineEnd - m_position);
    // A last line without LF moves the position to the end, so the next call returns false.
    m_position = lf < 0 ? m_text.size() : lf + 1;
    return true;
}

namespace {

bool isFieldNameChar(QChar c)
{
    const char16_t u = c.unicode();
    // Printable ASCII other than the colon; a blank is excluded, so the name stops before any
    // blank.
    return u > 32 && u < 127 && u != ':';
}

// The length of the field name in front of the colon, or 0 when the line is no field;
// `colonAt` receives where the colon is.
qsizetype fieldNameLength(QStringView line, qsizetype &colonAt)
{
    qsizetype i = 0;
    while (i < line.size() && isFieldNameChar(line[i]))
        ++i;
    // "Name :" is seen in old reports; the blank before the colon is allowed.
    qsizetype colon = i;
    while (colon < line.size() && line[colon] == QLatin1Char(' '))
        ++colon;
    // "Status : 5.1.1" gives i = 6 and a colon at 7, so the name is "Status"; a line starting with
    // a blank or lacking a colon gives 0.
    if (i == 0 || colon >= line.size() || line[colon] != QLatin1Char(':'))
        return 0;
    colonAt = colon;
    return i;
}

// Whether the line is white space only; most lines are told by their first character.
bool isBlankLine(QStringView line)
{
    for (QChar c : line)
        if (!c.isSpace())
            return false;
    return true;
}

bool isContinuation(QStringView line)
{
    return !line.isEmpty() && (line[0] == QLatin1Char(' ') || line[0] == QLatin1Char('\t'));
}

} // namespace

QString HeaderField::value() const
{
    const QStringView bounded = raw.left(4000);
    // A value on one line only needs trimming.
    if (!bounded.contains(QLatin1Char('\n')))
        return bounded.trimmed().toString();
    QString unfolded;
    unfolded.reserve(bounded.size());
    LineReader lines(bounded);
    QStringView line;
    while (lines.next(line)) {
        const QStringView part = line.trimmed();
        // Blank lines inside the value are skipped, so they never add a double blank.
        if (part.isEmpty())
            continue;
        if (!unfolded.isEmpty())
            unfolded += QLatin1Char(' ');
        unfolded += part;
    }
    return unfolded;
}

QVector<HeaderField> readHeaderFields(QStringView block, qsizetype from, qsizetype *end, int fieldLimit)
{
    QVector<HeaderField> fields;
    fields.reserve(32);
    const qsizetype start = qMin(from, block.size());
    LineReader lines(block.mid(start));
    QStringView line;
    qsizetype lineStart = 0;
    bool lastTaken = false;  // whether continuation lines belong to a kept field
    while (lines.next(line)) {
        // A blank line ends the block; `end` then points past it.
        if (isBlankLine(line))
            break;
        if (isContinuation(line)) {
            // Continuation lines of a skipped line, or lines before any field, are ignored because
            // lastTaken is false.
            if (lastTaken) {
                // The value reaches to the end of this line.
                HeaderField &last = fields.last();
                // The value's offset in `block` comes from the view's pointer; start + lineStart
                // is this line's offset, so raw grows to the end of this line (its CR left out).
                const qsizetype valueStart = last.raw.data() - block.data();
                last.raw = block.mid(valueStart, start + lineStart + line.size() - valueStart);
            }
        } else {
            qsizetype colon = -1;
            const qsizetype nameLength = fieldNameLength(line, colon);
            // Fields beyond fieldLimit are skipped together with their continuation lines.
            lastTaken = nameLength && fields.size() < fieldLimit;
            if (lastTaken) {
                // raw begins right after the colon, leading blank included; value() trims it.
                fields.append({line.left(nameLength), line.mid(colon + 1)});
            }
        }
        lineStart = lines.position();
    }
    if (end)
        *end = start + lines.position();
    return fields;
}

QString fieldValue(const QVector<HeaderField> &fields, QLatin1String name)
{
    // Names of another length never match; most fields are skipped without a comparison.
    for (const HeaderField &field : fields)
        if (field.name.size() == name.size() && field.name.compare(name, Qt::CaseInsensitive) == 0)
            return field.value();
    return QString();
}

bool hasField(const QVector<HeaderField> &fields, QLatin1String name)
{
    for (const HeaderField &field : fields)
        if (field.name.size() == name.size() && field.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {

QByteArray decodeQ(QStringView encoded)
{
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const QChar c = encoded[i];
        if (c == QLatin1Char('_')) {
            bytes.append(' ');
        } else if (c == QLatin1Char('=') && i + 2 < encoded.size()) {
            bool ok = false;
            const int value = encoded.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(char(value));
                i += 2;
            } else {
                bytes.append('=');
            }
        } else {
            // Characters above Latin-1 keep only their low byte.
            bytes.append(char(c.unicode() & 0xFF));
        }
    }
    return bytes;
}

// One encoded word "=?charset?enc?text?=" decoded; false when it is not one.
bool decodeWord(QStringView word, QString &decoded)
{
    // The search starts at 2, past "=?".
    const qsizetype q1 = word.indexOf(QLatin1Char('?'), 2);
    if (q1 < 0 || q1 + 2 >= word.size() || word[q1 + 2] != QLatin1Char('?'))
        return false;
    QString charset = word.mid(2, q1 - 2).toString();
    charset = charset.section(QLatin1Char('*'), 0, 0);  // RFC 2231 language suffix
    const QChar encoding = word[q1 + 1].toLower();
    // The size drops the q1 + 3 characters in front and the closing "?=": "=?utf-8?q?a?=" has size
    // 13 and q1 = 7, so the text is the one character at 10.
    const QStringView text = word.mid(q1 + 3, word.size() - q1 - 5);
    QByteArray bytes;
    if (encoding == QLatin1Char('b'))
        bytes = QByteArray::fromBase64(text.toLatin1());
    else if (encoding == QLatin1Char('q'))
        bytes = decodeQ(text);
    else
        return false;
    QStringDecoder decoder(charset.toLatin1().constData());
    // An unknown charset falls back to Latin-1.
    decoded = decoder.isValid() ? decoder.decode(bytes) : QString::fromLatin1(bytes);
    return true;
}

} // namespace

QString decodeEncodedWords(const QString &value)
{
    if (!value.contains(QLatin1String("=?")))
        return value;
    QString result;
    qsizetype position = 0;
    bool lastWasEncoded = false;
    while (position < value.size()) {
        const qsizetype start = value.indexOf(QLatin1String("=?"), position);
        if (start < 0) {
            result += QStringView(value).mid(position);
            break;
        }
        qsizetype end = -1;
        const qsizetype q1 = value.indexOf(QLatin1Char('?'), start + 2);
        if (q1 >= 0 && q1 + 2 < value.size() && value[q1 + 2] == QLatin1Char('?'))
            end = value.indexOf(QLatin1String("?="), q1 + 3);
        // No "?X?" or no closing "?=": "=?" is kept as text and the search resumes after it.
        if (end < 0) {
            result += QStringView(value).mid(position, start + 2 - position);
            position = start + 2;
            lastWasEncoded = false;
            continue;
        }
        const QStringView between = QStringView(value).mid(position, start - position);
        QString decoded;
        // "=?x?q?a?= =?x?q?b?=" gives "ab", since the blank between two decoded words is dropped.
        if (decodeWord(QStringView(value).mid(start, end + 2 - start), decoded)) {
            // Blanks between two encoded words are not part of the text.
            if (!(lastWasEncoded && between.trimmed().isEmpty()))
                result += between;
            result += decoded;
            lastWasEncoded = true;
        } else {
            // A word that does not decode is kept as written.
            result += between;
            result += QStringView(value).mid(start, end + 2 - start);
            lastWasEncoded = false;
        }
        position = end + 2;
    }
    return result;
}

QString shortened(QStringView text, qsizetype limit)
{
    // Written straight into a buffer of the largest size it can need: a blank is only ever put
    // for skipped white space, and the loop stops at two past the limit.
    QString result(qMin(text.size(), limit + 2), Qt::Uninitialized);
    QChar *const out = result.data();
    qsizetype size = 0;
    bool blank = false;
    for (QChar c : text) {
        // Control characters count as white space; leading ones put no blank (size is 0) and
        // trailing ones none either, as a blank is only written before a following character.
        if (c.isSpace() || c.unicode() < 32) {
            blank = size > 0;
            continue;
        }
        if (blank)
            out[size++] = QLatin1Char(' ');
        blank = false;
        out[size++] = c;
        if (size > limit)
            break;
    }
    result.truncate(size);
    // With limit 200 and 500 letters the loop stops at 201 characters, which are cut to 197
    // followed by "...", 200 in all.
    if (result.size() > limit) {
        result.truncate(limit - 3);
        result += QLatin1String("...");
    }
    return result;
}

bool containsFolded(QStringView text, QLatin1String lowerKey)
{
    // The key must be lower case ASCII for the comparison to mean what the header says.
    return text.contains(lowerKey, Qt::CaseInsensitive);
}

bool startsWithFolded(QStringView line, QLatin1String lowerKey)
{
    qsizetype i = 0;
    // Only blanks and tabs are skipped, not other white space.
    while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
        ++i;
    return line.mid(i).startsWith(lowerKey, Qt::CaseInsensitive);
}

} // namespace ReportText

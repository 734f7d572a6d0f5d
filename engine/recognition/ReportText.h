#pragma once

#include <QString>
#include <QStringView>
#include <QVector>

// Small text tools of the precise recognition: lines, header fields and the decoding of
// encoded words. They work on the engine's texts (CR LF, a bare LF is taken as well) and never
// look further than the bounds they are given.
namespace ReportText {

// Where `c` first occurs in `text` at or after `from`, or -1. QStringView::indexOf(QChar) takes
// the general substring path, which costs more than the line it looks through.
inline qsizetype indexOfChar(QStringView text, char16_t c, qsizetype from = 0)
{
    if (from < 0 || from >= text.size())
        return -1;
    const char16_t *begin = text.utf16();
    const char16_t *found = QtPrivate::qustrchr(text.mid(from), c);
    return found == begin + text.size() ? -1 : found - begin;
}

// Hands out the lines of a text one by one, without their line ends, up to a number of
// characters (the rest of a longer text is not looked at).
class LineReader
{
public:
    explicit LineReader(QStringView text, qsizetype characterLimit = 1 << 20);
    bool next(QStringView &line);
    // Where the next line starts.
    qsizetype position() const { return m_position; }

private:
    QStringView m_text;
    qsizetype m_position = 0;
};

// One field of a header block: its name and its value as written, continuation lines
// included. Most fields are never asked for, so the value is unfolded only on request.
struct HeaderField
{
    QStringView name;
    QStringView raw;

    // The value unfolded (each line break with the white space around it made one blank),
    // blanks around it removed, at most 4000 characters.
    QString value() const;
};

// The fields of a header block, from `from` to the first empty line (or the end), at most
// `fieldLimit` of them. `end` receives the position after that empty line. Lines that are no
// field (no name before a colon) are skipped.
QVector<HeaderField> readHeaderFields(QStringView block, qsizetype from = 0, qsizetype *end = nullptr,
                                      int fieldLimit = 400);
// The value of the first field called `name` (letter case ignored); empty when there is none.
QString fieldValue(const QVector<HeaderField> &fields, QLatin1String name);
bool hasField(const QVector<HeaderField> &fields, QLatin1String name);

// A header value with its RFC 2047 encoded words decoded ("=?utf-8?q?...?=").
QString decodeEncodedWords(const QString &value);

// White space runs made one blank, cut to `limit` characters with "..." at the end.
QString shortened(QStringView text, qsizetype limit = 200);

// Whether `text` contains `lowerKey` (lower case, ASCII) ignoring the letter case of `text`.
bool containsFolded(QStringView text, QLatin1String lowerKey);
// Whether `text` starts with `lowerKey` (lower case, ASCII), letter case ignored as
// QStringView::startsWith ignores it; inline, as the library call costs more than the few
// characters compared.
inline bool hasLowerPrefix(QStringView text, QLatin1String lowerKey)
{
    if (text.size() < lowerKey.size())
        return false;
    for (qsizetype i = 0; i < lowerKey.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t want = char16_t(uchar(lowerKey.data()[i]));
        if (c == want)
            continue;
        if (c < 128) {
            if (!(c >= 'A' && c <= 'Z' && char16_t(c + 32) == want))
                return false;
        } else if (QChar::toCaseFolded(char32_t(c)) != want) {
            return false;
        }
    }
    return true;
}

// Whether `line`, blanks in front skipped, starts with `lowerKey` ignoring case.
bool startsWithFolded(QStringView line, QLatin1String lowerKey);

} // namespace ReportText

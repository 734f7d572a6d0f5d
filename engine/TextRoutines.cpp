/*
 * Searches delivery-failure text for a failed recipient, using case-insensitive, 1-based position
 * searches built on TextPosition::find. FindTo locates a usable To: field. GetLeftAndMailAddress
 * cuts out the address around an '@' by scanning to edge characters on either side.
 * ProcessLineAndGetEmail walks CR-separated lines and calls GetLeftAndMailAddress on those that
 * look address-bearing. IsEmailValid then judges a candidate against the account's own address and
 * simple shape rules.
 */
#include "engine/TextRoutines.h"

#include "data/VandrelError.h"

#include <QStringList>

namespace TextPosition {

qsizetype find(QStringView text, QStringView key, qsizetype start)
{
    // Start runs from 1 to size + 1; the last value is one past the end, where only an empty key
    // is found.
    if (text.isEmpty() || start < 1 || start > text.size() + 1)
        return 0;
    if (key.isEmpty())
        return start;
    const qsizetype index = text.indexOf(key, start - 1, Qt::CaseInsensitive);
    // Converts the 0-based index back to a position: "x@y" with key "@" gives index 1 and returns
    // 2.
    return index < 0 ? 0 : index + 1;
}

QString restFrom(const QString &text, qsizetype p)
{
    if (p < 1)
        p = 1;
    if (p > text.size())
        return QString();
    return text.mid(p - 1);
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace TextPosition

using namespace TextPosition;

namespace {

bool isLeftEdge(QChar c)
{
    if (isControl(c))
        return true;
    switch (c.unicode()) {
    case ' ': case '<': case ':': case ';': case '/': case '\\': case '=':
        return true;
    default:
        return false;
    }
}

bool isRightEdge(QChar c)
{
    if (isControl(c))
        return true;
    switch (c.unicode()) {
    case '>': case ' ': case ':': case ';': case '/': case '\\': case '=': case '<':
        return true;
    default:
        return false;
    }
}

bool contains(QStringView text, QStringView key)
{
    return find(text, key) > 0;
}

bool beginsWith(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

QString withoutControlCharacters(QStringView line)
{
    QString out;
    out.reserve(line.size());
    for (QChar c : line)
        if (!isControl(c))
            out.append(c);
    return out;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// An optional sign, digits, and an optional exponent, blanks around it ignored.
bool isNumberText(QStringView text)
{
    text = trimBlanks(text);
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    const qsizetype digitsStart = i;
    while (i < n && isAsciiDigit(text[i]))
        ++i;
    if (i == digitsStart)
        return false;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ++i;
        const qsizetype exponentStart = i;
        while (i < n && isAsciiDigit(text[i]))
            ++i;
        if (i == exponentStart)
            return false;
    }
    return i == n;
}

} // namespace

bool IsKeyWordInLine(const QString &keyword, const QString &line)
{
    return guarded(QStringLiteral("Error in  IsKeyWordInLine"), false,
                   [&] { return find(line, keyword) > 0; });
}

bool FindTo(const QString &text, QString &rest)
{
    rest.clear();
    return guarded(QStringLiteral("Error in  FindTo"), false, [&] {
        static const QLatin1String kPassOver[] = {
            QLatin1String("RCPT"), QLatin1String("Reply"), QLatin1String("Route"),
            QLatin1String("Delivered-"), QLatin1String("X-Envelope-"), QLatin1String("mail"),
        };
        // t is the rest of the text from `base`; a passed-over "To:" moves `base` past itself
        // and the character after it, without copying the text.
        const QStringView whole(text);
        qsizetype base = 0;
        for (;;) {
            const QStringView t = whole.mid(base);
            const qsizetype p = find(t, u"To:");
            if (p == 0)
                return false;
            // The 12 characters before "To:" are checked for the pass-over words; with fewer than
            // 12 characters in front, the first 12 of t are used instead.
            const QStringView context = p > 12 ? t.mid(p - 13, 12) : t.left(12);
            bool passOver = false;
            for (const QLatin1String &word : kPassOver)
                if (context.contains(word, Qt::CaseInsensitive)) {
                    passOver = true;
                    break;
                }
            if (!passOver) {
                // rest starts at the "T" of "To:", since p - 1 is its 0-based index.
                rest = t.mid(p - 1).toString();
                return true;
            }
            base += p + 3;   // position p + 4 of t
            if (base >= whole.size())
                return false;
        }
    });
}

bool GetLeftAndMailAddress(const QString &text, QString &address)
{
    address.clear();
    return guarded(QStringLiteral("Error in  GetLeftAndMailAddress"), false, [&] {
        QStringView t(text);
        qsizetype i = find(t, u"@");
        if (i == 0)
            return false;
        // Only the first line, its line end and the second line are looked at.
        const qsizetype c = find(t, u"\r");
        // Without a second CR the whole text stays in play.
        if (c > 0) {
            const qsizetype c2 = find(t.mid(qMin(c + 1, t.size())), u"\r");
            if (c2 > 0) {
                // c + c2 is the index of the second CR, so the cut keeps everything before it.
                t = t.left(c + c2);
                // The '@' is searched again in the shortened text; an '@' that appears only on
                // later lines means not found.
                i = find(t, u"@");
                if (i == 0)
                    return false;
            }
        }
        qsizetype left = i - 1;
        while (left >= 1 && !isLeftEdge(t[left - 1]))
            --left;
        qsizetype right = i + 1;
        while (right <= t.size() && !isRightEdge(t[right - 1]))
            ++right;
        // left and right end on the edge characters themselves (0 or size + 1 when there is none),
        // so neither edge is included.
        address = t.mid(left, right - left - 1).toString();
        return true;
    });
}

bool ProcessLineAndGetEmail(const QString &text, QString &address)
{
    address.clear();
    return guarded(QStringLiteral("Error in  ProcessLineAndGetEmail"), false, [&] {
        const QStringView whole(text);
        qsizetype lineStart = 0;
        for (int lineNumber = 1; lineNumber <= 101; ++lineNumber) {
            const qsizetype cr = whole.indexOf(QLatin1Char('\r'), lineStart);
            const qsizetype lineEnd = cr < 0 ? whole.size() : cr;
            // Removing control characters drops the LF after each CR, along with tabs.
            const QString line = withoutControlCharacters(whole.mid(lineStart, lineEnd - lineStart));

            if (contains(line, u"@")) {
                QString found;
                // A line with blanks before its '<' still counts as bracketed; its address is the
                // first one in the line.
                if (beginsWith(trimBlanks(line), u"<") && contains(line, u">")) {
                    if (GetLeftAndMailAddress(line, found)) {
                        address = found;
                        return true;
                    }
                } else {
                    const qsizetype forAt = find(line, u" for ");
                    // The ';' or ':' must follow the '@' that comes after " for ", as in a
                    // Received line; GetLeftAndMailAddress still takes the line's first '@'.
                    const qsizetype atAfterFor = forAt > 0 ? find(line, u"@", forAt) : 0;
                    if (atAfterFor > 0
                        && (find(line, u";", atAfterFor) > 0 || find(line, u":", atAfterFor) > 0)
                        && GetLeftAndMailAddress(line, found)) {
                        address = found;
                        return true;
                    }
                    // The line is compared untrimmed, so an address behind a leading blank fails
                    // this test.
                    if (GetLeftAndMailAddress(line, found) && beginsWith(line, found)) {
                        address = found;
                        return true;
                    }
                }
            }
            if (cr < 0)
                break;
            lineStart = cr + 1;
        }
        return false;
    });
}

bool IsEmailValid(const QString &candidate, const QString &ownAddress)
{
    return guarded(QStringLiteral("Error in IsEmailValid"), false, [&] {
        // The comparison is exact, letter case included.
        if (candidate == ownAddress)
            return false;
        const qsizetype length = candidate.size();
        const qsizetype a = find(candidate, u"@");
        // a is the 1-based '@' position; the candidate is refused when the '@' is absent, first,
        // last, or followed by a single character.
        if (a == 0 || a == 1 || a == length || a == length - 1)
            return false;
        if (candidate.contains(QLatin1Char('[')) || candidate.contains(QLatin1Char(']')))
            return false;
        const QStringView domain = QStringView(candidate).mid(a);
        if (domain.contains(QLatin1Char('@')))
            return false;
        const qsizetype dot = find(domain, u".");
        if (dot == 0 || dot == 1 || a + dot == length)
            return false;
        QString digitsOnly = domain.toString();
        digitsOnly.remove(QLatin1Char('.'));
        if (isNumberText(digitsOnly))
            return false;
        // Index a - 2 is the character just before the '@', so an address whose local part ends in
        // a quote is refused.
        if (candidate[a - 2] == QLatin1Char('"'))
            return false;
        return true;
    });
}

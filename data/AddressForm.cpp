#include "data/AddressForm.h"

namespace AddressForm {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Line breaks go with the blanks around them (a folded line); other control characters go
// alone, NUL among them: a driver would end the text there.
QString unfolded(QStringView raw)
{
    QString text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (isLineBreak(c)) {
            while (!text.isEmpty() && isBlank(text.back()))
                text.chop(1);
            while (i + 1 < raw.size() && (isBlank(raw[i + 1]) || isLineBreak(raw[i + 1])))
                ++i;
            continue;
        }
        if (c.unicode() < 32 && c != QLatin1Char('\t'))
            continue;
        if (c.unicode() == 127)
            continue;
        text.append(c);
    }
    return text;
}

// The position of the quote that closes a quoted local part opened at 0, or -1.
qsizetype closingQuote(QStringView text)
{
    if (text.isEmpty() || text.front() != QLatin1Char('"'))
        return -1;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\'))
            ++i;
        else if (text[i] == QLatin1Char('"'))
            return i;
    }
    return -1;
}

// "Jo Smith <jo@example.org>" and "<jo@example.org>": what the last angle brackets holding
// an "@" enclose.
QStringView insideAngleBrackets(QStringView text)
{
    if (hasQuotedLocalPart(text))
        return text;
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
    if (open < 0)
        return text;
    const qsizetype close = text.indexOf(QLatin1Char('>'), open);
    const QStringView inside = text.mid(open + 1, (close < 0 ? text.size() : close) - open - 1);
    return inside.contains(QLatin1Char('@')) ? inside : text;
}

// An address followed by a comment or other words: its first word (a quoted local part with its
// blanks), when that holds the "@". Words in front of it are no part of an address that can be
// told apart.
QStringView firstWordWithAt(QStringView text)
{
    const QStringView word = leadingAddress(text);
    return word.contains(QLatin1Char('@')) ? word : text;
}

bool isTrailingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case '.': case ',': case ';': case ':': case '!': case '?': case '>': case ')': case ']':
    case '"': case '\'': case '`':
        return true;
    default:
        return false;
    }
}

bool isOpeningWrapper(QChar c)
{
    return c == QLatin1Char('<') || c == QLatin1Char('(') || c == QLatin1Char('[');
}

// A quote, apostrophe or backquote at both ends wraps the address; alone at the front, an
// apostrophe or backquote belongs to the local part.
bool isWrappedInPair(QStringView text)
{
    if (text.size() < 2)
        return false;
    const QChar first = text.front();
    if (first != QLatin1Char('"') && first != QLatin1Char('\'') && first != QLatin1Char('`'))
        return false;
    return text.back() == first && !(first == QLatin1Char('"') && hasQuotedLocalPart(text));
}

// One round of taking away what surrounds the address; the text unchanged when nothing does.
QStringView strippedOnce(QStringView text)
{
    text = text.trimmed();
    for (QLatin1String prefix : {QLatin1String("mailto:"), QLatin1String("rfc822;"), QLatin1String("rfc822:")})
        if (text.startsWith(prefix, Qt::CaseInsensitive))
            return text.mid(prefix.size());
    if (isWrappedInPair(text))
        return text.mid(1, text.size() - 2);
    if (!text.isEmpty() && text.front() == QLatin1Char('"') && !hasQuotedLocalPart(text))
        return text.mid(1);
    if (!text.isEmpty() && isOpeningWrapper(text.front()))
        return text.mid(1);
    // A domain never ends in punctuation; a quoted local part is never at the end.
    if (!text.isEmpty() && isTrailingPunctuation(text.back()))
        return text.chopped(1);
    const QStringView inside = insideAngleBrackets(text);
    if (inside.size() != text.size())
        return inside;
    return firstWordWithAt(text);
}

} // namespace

bool hasQuotedLocalPart(QStringView address)
{
    const qsizetype close = closingQuote(address);
    return close > 0 && close + 1 < address.size() && address[close + 1] == QLatin1Char('@');
}

QString withLowerDomain(QStringView address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return address.toString();
    QString result = address.toString();
    for (qsizetype i = at + 1; i < result.size(); ++i) {
        const char16_t u = result[i].unicode();
        if (u > 127)
            return address.left(at + 1).toString() + address.mid(at + 1).toString().toLower();
        if (u >= 'A' && u <= 'Z')
            result[i] = QChar(char16_t(u + 32));
    }
    return result;
}

QString written(QStringView raw)
{
    const QString text = unfolded(raw);
    QStringView view = text;
    for (;;) {
        const QStringView next = strippedOnce(view);
        if (next.size() == view.size())
            break;
        view = next;
    }
    return withLowerDomain(view);
}

QString stored(QStringView raw)
{
    const QString address = written(raw);
    // What the cut leaves at the end (a dot, say) goes as after any address.
    return address.size() > MaxStoredLength ? written(QStringView(address).left(MaxStoredLength)) : address;
}

QString key(QStringView address)
{
    return address.toString().toCaseFolded();
}

bool same(QStringView a, QStringView b)
{
    // Qt compares ignoring case by folding each character, as key() does, without the copies.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QStringView leadingAddress(QStringView text)
{
    const qsizetype close = hasQuotedLocalPart(text) ? closingQuote(text) : 0;
    qsizetype end = close;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    return text.left(end);
}

} // namespace AddressForm

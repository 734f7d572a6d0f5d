/*
 * Finds, cleans and tests mail addresses in report text. around is the core: runAround cuts out
 * the characters an address may hold on both sides of one "@", and plausibleOrEmpty decodes an
 * encoded-word local part, tests it with isPlausible and lowers the domain. allIn calls around at
 * each "@" in turn. leading first strips line prefixes and wrappers, and cleaned starts from
 * AddressForm::written of a field value. listOfControl and looksLikeMessageId let callers tell
 * list control addresses and message identifiers apart from recipients.
 */
#include "engine/recognition/MailAddress.h"

#include "data/AddressForm.h"
#include "engine/recognition/ReportText.h"

namespace MailAddress {

namespace {

bool isAsciiLetterOrDigit(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// Characters of an unquoted local part (RFC 5322 atext and dots; RFC 6531 allows any letter).
bool isLocalChar(QChar c)
{
    // Beyond ASCII, letters, digits and combining marks count, so internationalised local parts
    // pass; ASCII is held to the atext set below.
    const char16_t u = c.unicode();
    if (u > 127)
        return c.isLetterOrNumber() || c.isMark();
    if (isAsciiLetterOrDigit(u))
        return true;
    switch (u) {
    case '.': case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '/': case '=': case '?': case '^': case '_': case '`': case '{': case '|':
    case '}': case '~':
        return true;
    default:
        return false;
    }
}

bool isDomainChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u > 127)
        return c.isLetterOrNumber() || c.isMark();
    return isAsciiLetterOrDigit(u) || u == '-' || u == '.';
}

bool isPlausibleLabel(QStringView label)
{
    // 63 is the longest DNS label, and a hyphen may neither open nor close one.
    if (label.isEmpty() || label.size() > 63)
        return false;
    return label.front() != QLatin1Char('-') && label.back() != QLatin1Char('-');
}

bool isPlausibleDomain(QStringView domain)
{
    // Three characters is the shortest domain with a dot ("a.b"); 253 is the longest domain name.
    if (domain.size() < 3 || domain.size() > 253)
        return false;
    for (QChar c : domain)
        if (!isDomainChar(c))
            return false;
    const qsizetype lastDot = domain.lastIndexOf(QLatin1Char('.'));
    if (lastDot < 0)
        return false;
    qsizetype start = 0;
    // The bound includes the end, so a leading, trailing or doubled dot yields an empty label and
    // rejects the domain; "example.org." fails on the empty label after its last dot.
    while (start <= domain.size()) {
        qsizetype dot = ReportText::indexOfChar(domain, u'.', start);
        if (dot < 0)
            dot = domain.size();
        if (!isPlausibleLabel(domain.mid(start, dot - start)))
            return false;
        start = dot + 1;
    }
    const QStringView topLevel = domain.mid(lastDot + 1);
    bool allDigits = true;
    for (QChar c : topLevel)
        allDigits = allDigits && c.isDigit();
    return !allDigits;
}

// "john..doe" or "john doe": printable characters between quotes, a quote or backslash inside
// escaped by a backslash.
bool isPlausibleQuotedLocal(QStringView local)
{
    if (local.size() < 3 || local.front() != QLatin1Char('"') || local.back() != QLatin1Char('"'))
        return false;
    // Only the characters between the quotes are checked; a backslash skips the next one, so an
    // escaped quote is allowed, while a bare quote returns false.
    for (qsizetype i = 1; i + 1 < local.size(); ++i) {
        const QChar c = local[i];
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
        if (c == QLatin1Char('\\'))
            ++i;
        else if (c == QLatin1Char('"'))
            return false;
    }
    return true;
}

bool isPlausibleLocal(QStringView local)
{
    // An opening quote sends the local part to the quoted rules; an unquoted one must be atext
    // without a leading, trailing or doubled dot.
    if (local.isEmpty() || local.size() > 64)
        return false;
    if (local.front() == QLatin1Char('"'))
        return isPlausibleQuotedLocal(local);
    for (QChar c : local)
        if (!isLocalChar(c))
            return false;
    return local.front() != QLatin1Char('.') && local.back() != QLatin1Char('.')
           && !local.contains(QLatin1String(".."));
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The opening quote of a quoted local part that ends just before `at`, or -1.
qsizetype quotedLocalStart(QStringView text, qsizetype at)
{
    // At least one character must stand before the closing quote; the scan goes left at most 64
    // characters, never across a line break, and a quote after a backslash does not count as the
    // opening one.
    if (at < 2 || text[at - 1] != QLatin1Char('"'))
        return -1;
    for (qsizetype i = at - 2; i >= 0 && at - i <= 64; --i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return -1;
        if (c == QLatin1Char('"') && (i == 0 || text[i - 1] != QLatin1Char('\\')))
            return i;
    }
    return -1;
}

// A run of characters around "@" that may form an address: from `at` to the left while local
// characters come (or back to the quote that opens a quoted local part), to the right while
// domain characters come.
QStringView runAround(QStringView text, qsizetype at)
{
    qsizetype left = at;
    const qsizetype quoted = quotedLocalStart(text, at);
    if (quoted >= 0)
        left = quoted;
    // The unquoted run goes left at most 64 characters and the domain run right at most 253, the
    // limits isPlausible checks afterwards.
    while (quoted < 0 && left > 0 && isLocalChar(text[left - 1]) && at - left < 64)
        --left;
    qsizetype right = at + 1;
    while (right < text.size() && isDomainChar(text[right]) && right - at < 254)
        ++right;
    // A sentence's full stop, or dots a wrapper left, do not belong to the address.
    while (quoted < 0 && left < at
           && (text[left] == QLatin1Char('.') || text[left] == QLatin1Char('\'') || text[left] == QLatin1Char('`')))
        ++left;
    // Exchange writes "SMTP=jo@example.org" or "smtp:jo@example.org".
    if (ReportText::hasLowerPrefix(text.mid(left, at - left), QLatin1String("smtp=")))
        left += 5;
    // Trailing dots and hyphens are dropped, but the character right after "@" is always kept.
    while (right > at + 1 && (text[right - 1] == QLatin1Char('.') || text[right - 1] == QLatin1Char('-')))
        --right;
    return text.mid(left, right - left);
}

QStringView withoutPrefix(QStringView text, QLatin1String prefix)
{
    // Only a prefix at the very start is removed, and the rest is trimmed so a blank after the
    // colon goes too.
    return ReportText::hasLowerPrefix(text, prefix) ? text.mid(prefix.size()).trimmed() : text;
}

// "@relay.example.net:jo@example.org" -> "jo@example.org": the relays an old route names are
// no part of the mailbox.
QStringView withoutSourceRoute(QStringView text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    // Everything up to the first colon is the route; without a colon the text stays as it is.
    const qsizetype colon = ReportText::indexOfChar(text, u':');
    return colon < 0 ? text : text.mid(colon + 1);
}

// Some systems copy a header's encoded word into their reports as the local part
// ("=?utf-8?Q?jo+news?=@example.org"); the mailbox is the decoded one.
QString withDecodedLocalPart(QStringView address)
{
    // The split is at the last "@"; with none the local part is empty and the address comes back
    // unchanged.
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QStringView local = address.left(qMax<qsizetype>(at, 0));
    if (!local.startsWith(QLatin1String("=?")) || !local.endsWith(QLatin1String("?=")))
        return address.toString();
    // Only the local part is decoded; the "@" and domain are appended as they stood.
    return ReportText::decodeEncodedWords(local.toString()) + address.mid(at).toString();
}

QString plausibleOrEmpty(QStringView candidate)
{
    // The decoded form is what gets tested and returned.
    const QString address = withDecodedLocalPart(candidate);
    return isPlausible(address) ? normalized(address) : QString();
}

} // namespace

bool isPlausible(QStringView address)
{
    if (address.size() > 254)
        return false;
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at <= 0)
        return false;
    // Only a quoted local part may hold a second "@".
    const qsizetype first = ReportText::indexOfChar(address, u'@');
    // The split uses the last "@", so a second one is accepted only when the local part is quoted.
    if (first != at && !AddressForm::hasQuotedLocalPart(address))
        return false;
    return isPlausibleLocal(address.left(at)) && isPlausibleDomain(address.mid(at + 1));
}

QString normalized(QStringView address)
{
    return AddressForm::withLowerDomain(address);
}

QString cleaned(QStringView raw)
{
    // The written form comes first, then the route is removed, and only then is the result tested.
    const QString address = AddressForm::written(raw);
    return plausibleOrEmpty(withoutSourceRoute(address));
}

QString decodeXtext(QStringView text)
{
    // Text with neither escape form is returned as it is.
    if (!text.contains(QLatin1Char('+')) && !text.contains(QLatin1String("\\x{")))
        return text.toString();
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('+') && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            result += QChar(char16_t(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == QLatin1Char('\\') && text.mid(i).startsWith(QLatin1String("\\x{"))) {
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 3);
            bool ok = false;
            // The distance check allows one to six hex digits between the braces; a sequence that
            // fails to parse, is zero or lies beyond 0x10FFFF keeps its backslash and is copied on
            // character by character.
            const uint code = close > i + 3 && close - i <= 9 ? text.mid(i + 3, close - i - 3).toUInt(&ok, 16) : 0;
            if (ok && code > 0 && code <= 0x10FFFF) {
                result += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
                i = close;
            } else {
                result += c;
            }
        } else {
            result += c;
        }
    }
    return result;
}

QString around(QStringView text, qsizetype at)
{
    // Anything but an "@" inside the text gives an empty result.
    if (at < 0 || at >= text.size() || text[at] != QLatin1Char('@'))
        return QString();
    return plausibleOrEmpty(runAround(text, at));
}

QString leading(QStringView line)
{
    QStringView rest = line.trimmed();
    rest = withoutPrefix(rest, QLatin1String("rcpt to:"));
    rest = withoutPrefix(rest, QLatin1String("to:"));
    // Wrapper characters go one at a time, but not once the rest opens a quoted local part, whose
    // quote must stay.
    while (!rest.isEmpty() && !AddressForm::hasQuotedLocalPart(rest)
           && (rest.front() == QLatin1Char('<') || rest.front() == QLatin1Char('"') || rest.front() == QLatin1Char('\'')
               || rest.front() == QLatin1Char('*') || rest.front() == QLatin1Char('>') || rest.front() == QLatin1Char(' ')))
        rest = rest.mid(1);
    rest = withoutSourceRoute(rest);
    qsizetype at = 0;
    // For a quoted local part the "@" is taken right after the closing quote; otherwise local
    // characters are skipped up to it. In "jo doe@x" the blank stops the walk, so the line gives
    // no address.
    if (AddressForm::hasQuotedLocalPart(rest))
        at = rest.indexOf(QLatin1String("\"@")) + 1;
    while (at < rest.size() && isLocalChar(rest[at]))
        ++at;
    if (at == 0 || at >= rest.size() || rest[at] != QLatin1Char('@'))
        return QString();
    return around(rest, at);
}

QStringList allIn(QStringView text, int limit)
{
    QStringList addresses;
    qsizetype from = 0;
    // The limit counts kept addresses only; each "@" is tried once and scanning resumes right
    // after it.
    while (addresses.size() < limit) {
        const qsizetype at = ReportText::indexOfChar(text, u'@', from);
        if (at < 0)
            break;
        const QString address = around(text, at);
        if (!address.isEmpty())
            addresses << address;
        from = at + 1;
    }
    return addresses;
}

bool looksLikeMessageId(QStringView address)
{
    const qsizetype at = ReportText::indexOfChar(address, u'@');
    const QStringView local = address.left(qMax<qsizetype>(at, 0));
    int digits = 0;
    int capitals = 0;
    bool separated = false;
    for (QChar c : local) {
        digits += c.isDigit() ? 1 : 0;
        capitals += c.isUpper() ? 1 : 0;
        separated = separated || c == QLatin1Char('.') || c == QLatin1Char('$') || c == QLatin1Char('%');
    }
    // For "20261201.ABC123" there are 11 digits and 3 capitals among 15 characters, and 2 × 14 =
    // 28 > 15 with a dot present, so it counts as an identifier.
    return separated && digits >= 8 && 2 * (digits + capitals) > local.size();
}

QString listOfControl(QStringView address)
{
    const qsizetype at = ReportText::indexOfChar(address, u'@');
    if (at <= 0)
        return QString();
    QStringView local = address.left(at);
    // For "members-bounces+jo=example.net" the tag sits at 7, so the local part is cut to
    // "members-bounces" and the suffix step then leaves "members".
    const qsizetype tag = local.indexOf(QLatin1String("-bounces+"), 0, Qt::CaseInsensitive);
    if (tag > 0)
        local = local.left(tag + 8);
    qsizetype cut = -1;
    for (QLatin1String suffix : {QLatin1String("-request"), QLatin1String("-owner"), QLatin1String("-bounces"),
                                 QLatin1String("-admin")})
        if (local.endsWith(suffix, Qt::CaseInsensitive))
            cut = local.size() - suffix.size();
    // A cut at 0 ("-request@…") would leave an empty local part, so it is refused like an address
    // with no suffix.
    if (cut > 0)
        local = local.left(cut);
    else if (ReportText::hasLowerPrefix(local, QLatin1String("owner-")) && local.size() > 6)
        local = local.mid(6);
    else
        return QString();
    return normalized(local.toString() + address.mid(at).toString());
}

bool same(QStringView a, QStringView b)
{
    return AddressForm::same(a, b);
}

} // namespace MailAddress

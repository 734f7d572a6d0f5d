#pragma once

#include <QString>
#include <QStringView>

// The one form in which a failed recipient's address is stored, compared and exported. Every
// character a mailbox may hold stays as it was written (RFC 5321, 5322 and 6531: "+", "'", "!",
// "#", "$", "%", "&", "*", "/", "=", "?", "^", "`", "{", "|", "}", "~", letters of any alphabet, and a
// quoted local part with its quotes); only what reports put around an address goes. The
// domain is kept in lower case, since mail systems read it without regard to case.
namespace AddressForm {

// The longest address the address tables take (tblAddresses.Email).
constexpr qsizetype MaxStoredLength = 100;

// `raw` without what surrounds the address: blanks and line breaks, angle brackets, a display
// name in front of them, "mailto:" and "rfc822;", quotes, brackets or parentheses around the
// whole address, and punctuation after it. The local part is not touched; the domain is
// lowered. Empty when nothing is left.
QString written(QStringView raw);

// written() cut to MaxStoredLength characters (punctuation the cut leaves at the end goes too):
// what the address store keeps.
QString stored(QStringView raw);

// The domain in lower case, the local part as it is.
QString withLowerDomain(QStringView address);

// What two addresses are compared by: the same key means the same stored row. Letter case is
// ignored in every alphabet, as the address tables do.
QString key(QStringView address);
bool same(QStringView a, QStringView b);

// Whether `address` starts with a quoted local part ("john..doe"@example.org).
bool hasQuotedLocalPart(QStringView address);

// The address at the start of `text` (a status line "jo@example.org (hard, 5.1.1)"): up to the
// first blank outside a quoted local part.
QStringView leadingAddress(QStringView text);

} // namespace AddressForm

#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Mail addresses as the precise recognition takes them from reports: cut out of a line, freed
// of what reports wrap them in, and tested before anything is kept.
namespace MailAddress {

// local@domain: a local part of up to 64 characters, either a dot-atom (letters of any
// alphabet, digits and ! # $ % & ' * + - / = ? ^ _ ` { | } ~, no blank, bracket or comma) or
// quoted ("john..doe"), and a domain of up to 253 with a dot, labels of letters, digits and
// hyphens (internationalised names are fine), no all-digit top level (an IP address is no mail
// domain). Only a quoted local part may hold a second "@".
bool isPlausible(QStringView address);

// The address with its domain in lower case (the local part keeps its letters).
QString normalized(QStringView address);

// The address a field value or a report line gives, in the form it is stored in
// (AddressForm::written), without a source route ("@relay.example.net:") and with an encoded
// word as the local part decoded; empty when that is no plausible address.
QString cleaned(QStringView raw);

// "+HH" (xtext, RFC 3461) and "\x{HHHH}" (RFC 6533) turned back into their characters.
QString decodeXtext(QStringView text);

// The address around the "@" at `at`: the run of characters an address may hold on both sides.
// An encoded word as the local part is decoded. Empty when that is no plausible address.
QString around(QStringView text, qsizetype at);

// The address a line begins with: blanks, "<", quotes and a leading "RCPT TO:" or "To:" in front
// are skipped, and a source route ("<@relay.example.net:jo@example.org>"). Empty when the line
// does not begin with one.
QString leading(QStringView line);

// Every plausible address in `text`, in order, at most `limit`.
QStringList allIn(QStringView text, int limit = 1000);

// Whether the address is rather a message's identifier ("20261201.ABC123@mx.example.net"): a
// local part mostly of digits and capitals, eight digits at least, with a dot, "$" or "%" in it.
bool looksLikeMessageId(QStringView address);

// The list a mailing list's control address belongs to ("members-request@", "-owner",
// "-bounces", "-admin", "owner-members@", "members-bounces+jo=example.net@" -> "members@");
// empty when the address is no control address.
QString listOfControl(QStringView address);

// Whether two addresses are the same (letter case ignored).
bool same(QStringView a, QStringView b);

} // namespace MailAddress

#pragma once

#include <QString>
#include <QStringView>

// The text routines that find a failed recipient in a delivery-failure report: a usable "To:",
// one address cut out around an "@", a line-by-line scan, and the acceptance test of a
// candidate. They work on plain texts; the classifiers in BounceRecognition.h combine them.
//
// Positions count from 1 (0 means "not there") and are qsizetype, so texts of any length are
// handled; the work stays bounded by the line limits below, not by the text's length. Every
// "contains", "begins with" and position search ignores letter case. Each routine catches its
// own failures, reports them with ShowRuntimeError and its own text, and returns not found.

namespace TextPosition {

// First position of `key` in `text` at or after `start`, ignoring case; 0 when absent.
// An empty `text` has no positions; an empty `key` is found at `start`.
qsizetype find(QStringView text, QStringView key, qsizetype start = 1);
// The characters from position `p` to the end (empty when p is past the end).
QString restFrom(const QString &text, qsizetype p);
// Characters with codes 1 to 31 (code 0 is not one of them).
inline bool isControl(QChar c) { return c.unicode() >= 1 && c.unicode() <= 31; }
// Without leading and trailing blanks (the blank only, not other white space).
QStringView trimBlanks(QStringView text);

} // namespace TextPosition

// True when `line` contains `keyword`.
bool IsKeyWordInLine(const QString &keyword, const QString &line);

// The first "To:" whose 12 characters in front of it name none of "RCPT", "Reply", "Route",
// "Delivered-", "X-Envelope-" or "mail". Found: `rest` is the text from that "To:" on.
bool FindTo(const QString &text, QString &rest);

// The address around the first "@" of the text's first two lines: bounded on the left by a
// control character or one of  <:;/\=  and on the right by a control character or one of
// >:;/\=<  or a blank. Commas, quotes, brackets and dots stay in the address.
bool GetLeftAndMailAddress(const QString &text, QString &address);

// The first address-bearing line among the text's first 101 lines (split at CR): a line
// starting with "<" and holding ">", a line with " for " and a later ";" or ":", or a line
// that begins with its address.
bool ProcessLineAndGetEmail(const QString &text, QString &address);

// Whether `candidate` may be stored as a bounced address of the account whose own address is
// `ownAddress`. The domain "is a number" (refused) when, with its dots removed and blanks
// around it ignored, it is an optional sign, one or more digits 0-9 and an optional exponent
// (e or E, optional sign, digits).
bool IsEmailValid(const QString &candidate, const QString &ownAddress);

#pragma once

#include <QString>
#include <QStringView>

// What kind of failure a failed recipient had, as the store keeps it.
enum class BounceClass { Hard, Soft, Policy, Complaint, Unknown };

// "hard", "soft", "policy", "complaint", "unknown".
QString bounceClassName(BounceClass bounceClass);
// The class of such a name (letter case ignored); Unknown for anything else.
BounceClass bounceClassFromName(QStringView name);

// An enhanced status code ("5.1.1") cut from the front of `text`: class 2, 4 or 5, subject and
// detail of one to three digits. Empty when the text does not start with one.
QString leadingStatusCode(QStringView text);
// The first enhanced status code of class 4 or 5 anywhere in `text` (a diagnostic such as
// "550 5.1.1 <a@b>: unknown"), standing alone between blanks or punctuation; empty when none.
QString statusCodeInText(QStringView text);

// The class of a failure: what the diagnostic's words say about the recipient, the status code
// where the words say nothing; "hard" only when the address is gone and never for a temporary
// failure ("soft" for one that says nothing else).
BounceClass classifyFailure(QStringView status, QStringView diagnostic, bool temporary);

#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// Which bounced addresses to remove from a mailing list, and why. The address list, the export
// and vandrel-check --removals all ask this one rule, so they select the same addresses.

// The rule's numbers, kept in the settings row. A count of 0 switches its part off.
struct RemovalPolicy
{
    qint16 hard = 1;        // hard bounces that remove an address, at any time
    qint16 complaint = 1;   // complaints that remove an address, at any time
    qint16 soft = 5;        // soft, policy or unknown bounces within `days` that remove it
    qint16 days = 30;

    bool operator==(const RemovalPolicy &other) const;
};

// One counted bounce of an address.
struct RecordedBounce
{
    QDateTime bounced;
    QString bounceClass;   // hard, soft, policy, complaint or unknown
    QString status;        // enhanced status code, or empty
    QString diagnostic;    // the report's reason, or empty
};

// Addresses and domains never to remove (the sender's own role accounts, seed addresses). An
// entry with "@" and a local part is one address; any other entry ("example.org",
// "@example.org") is a domain with its subdomains. Letter case is ignored.
class ProtectedAddresses
{
public:
    ProtectedAddresses() = default;
    explicit ProtectedAddresses(const QStringList &entries);

    bool covers(const QString &email) const;
    bool isEmpty() const { return m_addresses.isEmpty() && m_domains.isEmpty(); }

    // An entry as it is kept: an address in its stored form, a domain in lower case without a
    // leading "@". Empty when the text is neither (blanks inside, no dot in a domain).
    static QString entryForm(const QString &text);

private:
    QSet<QString> m_addresses;   // AddressForm keys
    QSet<QString> m_domains;     // lower case
};

// What the rule reads of an address's bounces: how many of each kind count (hard bounces and
// complaints at any time, the others within the rule's window), and the latest hard bounce and
// complaint, whose day the reason names.
struct BounceSummary
{
    int hard = 0;
    int complaints = 0;
    int soft = 0;
    int policy = 0;
    int unknown = 0;
    RecordedBounce latestHard;
    QDateTime latestComplaint;
};

struct RemovalVerdict
{
    bool remove = false;
    // The rule would remove it, but it is protected.
    bool isProtected = false;
    // Why, in words ("hard: 5.1.1 user unknown, 12 Dec", "6 soft in 30 days", "complaint");
    // "protected" for a protected address the rule would take; empty when it stays.
    QString reason;
};

class RemovalRule
{
public:
    RemovalRule(const RemovalPolicy &policy, ProtectedAddresses protectedAddresses, const QDateTime &now);

    const RemovalPolicy &policy() const { return m_policy; }
    // The oldest time a soft, policy or unknown bounce still counts: exactly `days` ago counts.
    QDateTime windowStart() const;
    // What the rule says of `email` with its counted bounces (any order).
    RemovalVerdict judge(const QString &email, const QVector<RecordedBounce> &history) const;
    RemovalVerdict judge(const QString &email, const BounceSummary &summary) const;
    // What of `history` counts, as of the rule's time.
    BounceSummary summarize(const QVector<RecordedBounce> &history) const;
    // The rule in words: "1 hard, 1 complaint or 5 soft, policy or unknown in 30 days".
    QString description() const;

private:
    QString reasonFor(const BounceSummary &summary) const;
    QString dayOf(const QDateTime &when) const;

    RemovalPolicy m_policy;
    ProtectedAddresses m_protected;
    QDateTime m_now;
};

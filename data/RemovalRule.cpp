/*
 * Decides whether a bounced mailing-list address is removed and gives the reason in words.
 * summarize counts a history as of the rule's fixed time: hard bounces and complaints at any time,
 * other classes only from windowStart on. reasonFor checks hard, then complaint, then the windowed
 * count, and the first part met gives the reason. judge lets ProtectedAddresses turn a removal
 * into "protected"; that class matches exact addresses by AddressForm key, and domains together
 * with their subdomains.
 */
#include "data/RemovalRule.h"

#include "data/AddressForm.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

bool RemovalPolicy::operator==(const RemovalPolicy &other) const
{
    // All four numbers must match.
    return hard == other.hard && complaint == other.complaint && soft == other.soft && days == other.days;
}

namespace {

// A domain's lower-case form and each of its parent domains, the domain itself first.
QStringList domainAndParents(const QString &domain)
{
    // For "mail.example.org" this gives mail.example.org, example.org and org. An empty domain
    // gives an empty list, which no entry matches.
    QStringList names;
    QString rest = domain;
    while (!rest.isEmpty()) {
        names << rest;
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if (dot < 0)
            break;
        rest = rest.mid(dot + 1);
    }
    return names;
}

QString domainOf(const QString &email)
{
    // The last "@" separates the domain; text without one has an empty domain.
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? QString() : email.mid(at + 1).toLower();
}

// What a report says after its codes, short enough for a column: "smtp;", the reply code, the
// status code and the address in angle brackets in front of it go.
QString shortDiagnostic(const QString &diagnostic, const QString &status)
{
    static const QRegularExpression lead(QStringLiteral("^\\s*(smtp\\s*;\\s*)?([245]\\d\\d[ -]+)?"));
    QString text = diagnostic;
    text.remove(lead);
    // The status is removed only when the text starts with exactly that code.
    if (!status.isEmpty() && text.startsWith(status))
        text = text.mid(status.size());
    static const QRegularExpression bracketed(QStringLiteral("^[\\s:]*<[^>]*>[\\s:]*"));
    text.remove(bracketed);
    text = text.simplified();
    // Separators left at the front after the removals are stripped one at a time.
    while (text.startsWith(QLatin1Char(':')) || text.startsWith(QLatin1Char('-')))
        text = text.mid(1).trimmed();
    constexpr qsizetype kLongest = 40;
    // Text over 40 characters is cut at its last blank at or before index 40 when that blank lies
    // past index 20, otherwise hard at 40, and "..." is added. A blank at 35 keeps 35 characters;
    // one at 15 keeps 40.
    if (text.size() > kLongest) {
        const qsizetype blank = text.lastIndexOf(QLatin1Char(' '), kLongest);
        text = text.left(blank > kLongest / 2 ? blank : kLongest) + QStringLiteral("...");
    }
    return text;
}

} // namespace

// Each entry goes through entryForm first; text that yields nothing is skipped, and the rest is
// sorted by whether it still contains "@".
ProtectedAddresses::ProtectedAddresses(const QStringList &entries)
{
    for (const QString &text : entries) {
        const QString entry = entryForm(text);
        if (entry.isEmpty())
            continue;
        if (entry.contains(QLatin1Char('@')))
            m_addresses.insert(AddressForm::key(entry));
        else
            m_domains.insert(entry);
    }
}

QString ProtectedAddresses::entryForm(const QString &text)
{
    const QString trimmed = text.trimmed();
    // A blank anywhere inside, not only at the ends, rejects the entry.
    if (trimmed.isEmpty() || trimmed.contains(QRegularExpression(QStringLiteral("\\s"))))
        return QString();
    const qsizetype at = trimmed.lastIndexOf(QLatin1Char('@'));
    // A position above 0 means a local part is present. The stored form must still have one before
    // its last "@", or the entry is rejected.
    if (at > 0) {
        const QString address = AddressForm::stored(trimmed);
        return address.lastIndexOf(QLatin1Char('@')) > 0 ? address : QString();
    }
    // "@Example.ORG" becomes "example.org". A domain without a dot ("example") or one starting or
    // ending with a dot is rejected, so a bare top-level name can never be stored and match every
    // address under it.
    const QString domain = (at == 0 ? trimmed.mid(1) : trimmed).toLower();
    if (domain.contains(QLatin1Char('@')) || !domain.contains(QLatin1Char('.')) || domain.startsWith(QLatin1Char('.'))
        || domain.endsWith(QLatin1Char('.')))
        return QString();
    return domain;
}

bool ProtectedAddresses::covers(const QString &email) const
{
    // The exact address is checked first; the domain walk runs only when domains exist.
    if (m_addresses.contains(AddressForm::key(email)))
        return true;
    if (m_domains.isEmpty())
        return false;
    const QStringList names = domainAndParents(domainOf(email));
    return std::any_of(names.begin(), names.end(), [&](const QString &name) { return m_domains.contains(name); });
}

RemovalRule::RemovalRule(const RemovalPolicy &policy, ProtectedAddresses protectedAddresses, const QDateTime &now)
    : m_policy(policy), m_protected(std::move(protectedAddresses)), m_now(now)
{
}

QDateTime RemovalRule::windowStart() const
{
    // With days at 30 the window opens 30 days before the rule's time; summarize compares with >=,
    // so a bounce exactly then counts.
    return m_now.addDays(-qint64(m_policy.days));
}

QString RemovalRule::dayOf(const QDateTime &when) const
{
    const QLocale c = QLocale::c();
    // The C locale keeps English month names whatever the user's locale; the year is added only
    // for a date outside the rule's current year.
    return c.toString(when.date(), when.date().year() == m_now.date().year() ? QStringLiteral("d MMM")
                                                                             : QStringLiteral("d MMM yyyy"));
}

BounceSummary RemovalRule::summarize(const QVector<RecordedBounce> &history) const
{
    BounceSummary summary;
    const QDateTime start = windowStart();
    for (const RecordedBounce &bounce : history) {
        if (bounce.bounceClass == QLatin1String("hard")) {
            // The first hard bounce is taken as it is; each later one replaces it only when newer,
            // so the history may come in any order.
            if (summary.hard++ == 0 || bounce.bounced > summary.latestHard.bounced)
                summary.latestHard = bounce;
        } else if (bounce.bounceClass == QLatin1String("complaint")) {
            ++summary.complaints;
            // latestComplaint starts out invalid; qMax keeps the newest time seen.
            summary.latestComplaint = qMax(summary.latestComplaint, bounce.bounced);
        } else if (bounce.bounced >= start) {
            if (bounce.bounceClass == QLatin1String("soft"))
                ++summary.soft;
            else if (bounce.bounceClass == QLatin1String("policy"))
                ++summary.policy;
            else
                ++summary.unknown;
        }
    }
    return summary;
}

QString RemovalRule::reasonFor(const BounceSummary &summary) const
{
    // Parts are checked in a fixed order and a count of 0 switches a part off; when several are
    // met, only the first one names the reason.
    if (m_policy.hard > 0 && summary.hard >= m_policy.hard) {
        const RecordedBounce &latest = summary.latestHard;
        QString reason = summary.hard > 1 ? QStringLiteral("%1 hard").arg(summary.hard) : QStringLiteral("hard");
        // Status "5.1.1" and a diagnostic shortened to "user unknown" give "hard: 5.1.1 user
        // unknown, " and the day; trimmed drops the blank when the status is empty.
        const QString said = (latest.status + QLatin1Char(' ') + shortDiagnostic(latest.diagnostic, latest.status)).trimmed();
        if (!said.isEmpty())
            reason += QStringLiteral(": ") + said;
        return reason + QStringLiteral(", ") + dayOf(latest.bounced);
    }
    if (m_policy.complaint > 0 && summary.complaints >= m_policy.complaint)
        return (summary.complaints > 1 ? QStringLiteral("%1 complaints").arg(summary.complaints)
                                       : QStringLiteral("complaint"))
            + QStringLiteral(", ") + dayOf(summary.latestComplaint);
    // The threshold applies to the three classes together: with soft at 5, three soft and two
    // policy bounces give "3 soft, 2 policy in 30 days".
    if (m_policy.soft > 0 && summary.soft + summary.policy + summary.unknown >= m_policy.soft) {
        QStringList parts;
        if (summary.soft > 0)
            parts << QStringLiteral("%1 soft").arg(summary.soft);
        if (summary.policy > 0)
            parts << QStringLiteral("%1 policy").arg(summary.policy);
        if (summary.unknown > 0)
            parts << QStringLiteral("%1 unknown").arg(summary.unknown);
        return parts.join(QStringLiteral(", ")) + QStringLiteral(" in %1 days").arg(m_policy.days);
    }
    // No part met: the address stays, and judge returns an empty verdict.
    return QString();
}

RemovalVerdict RemovalRule::judge(const QString &email, const QVector<RecordedBounce> &history) const
{
    // Both overloads end in the same judgement, so a summary counted by the database is judged
    // like one counted here.
    return judge(email, summarize(history));
}

RemovalVerdict RemovalRule::judge(const QString &email, const BounceSummary &summary) const
{
    RemovalVerdict verdict;
    const QString reason = reasonFor(summary);
    // Protection is checked only when the rule would remove the address, so a protected address
    // without a reason gets an empty verdict, not "protected".
    if (reason.isEmpty())
        return verdict;
    if (m_protected.covers(email)) {
        verdict.isProtected = true;
        verdict.reason = QStringLiteral("protected");
        return verdict;
    }
    verdict.remove = true;
    verdict.reason = reason;
    return verdict;
}

QString RemovalRule::description() const
{
    QStringList parts;
    if (m_policy.hard > 0)
        parts << QStringLiteral("%1 hard").arg(m_policy.hard);
    if (m_policy.complaint > 0)
        parts << QStringLiteral("%1 complaint").arg(m_policy.complaint);
    if (m_policy.soft > 0)
        parts << QStringLiteral("%1 soft, policy or unknown in %2 days").arg(m_policy.soft).arg(m_policy.days);
    // With every count at 0 the rule takes no address.
    if (parts.isEmpty())
        return QStringLiteral("no address (every part of the rule is off)");
    if (parts.size() == 1)
        return parts.first();
    const QString last = parts.takeLast();
    // Three parts read "1 hard, 1 complaint or 5 soft, policy or unknown in 30 days"; two read "1
    // hard or 1 complaint".
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

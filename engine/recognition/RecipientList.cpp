/*
 * Collects one message's failed recipients, compared by AddressForm::key so that letter case and
 * form never let an address in twice. Three sets do the filtering: m_refused always blocks an
 * address, m_senders blocks it only when the evidence is Named, and m_present holds what is
 * already collected. The constructor also splits the mailbox's own key into local part and domain,
 * which isOwnVariant uses to refuse tagged forms of it.
 */
#include "engine/recognition/RecipientList.h"

#include "data/AddressForm.h"
#include "engine/recognition/MailAddress.h"

RecipientList::RecipientList(const QString &ownAddress)
{
    const QString own = AddressForm::key(ownAddress.trimmed());
    // An address with no "@" or beginning with it leaves both parts empty, so isOwnVariant then
    // never matches.
    const qsizetype at = own.lastIndexOf(QLatin1Char('@'));
    if (at > 0) {
        m_ownLocal = own.left(at);
        m_ownDomain = own.mid(at + 1);
    }
    if (!own.isEmpty())
        m_refused.insert(own);
}

void RecipientList::refuse(QStringView address)
{
    // At most 10000 refused addresses are kept; later ones are dropped without notice.
    if (!address.isEmpty() && m_refused.size() < 10000)
        m_refused.insert(AddressForm::key(address));
}

void RecipientList::refuseUnlessListed(QStringView address)
{
    if (!address.isEmpty() && m_senders.size() < 10000)
        m_senders.insert(AddressForm::key(address));
}

bool RecipientList::isRefused(QStringView address, Evidence evidence) const
{
    const QString lower = AddressForm::key(address);
    // A sentence may name the returned message's sender or a message identifier, so these are
    // refused for Named evidence; a Listed sender still passes.
    if (evidence == Evidence::Named && (m_senders.contains(lower) || MailAddress::looksLikeMessageId(address)))
        return true;
    return m_refused.contains(lower) || isOwnVariant(lower);
}

// The mailbox's own address with a tag, as variable envelope senders write it
// ("bounces+jo=example.org@lists.example.org").
bool RecipientList::isOwnVariant(QStringView lower) const
{
    // "@" and the domain checked in place, without building that text for every address.
    if (m_ownLocal.isEmpty() || lower.size() <= m_ownDomain.size() || !lower.endsWith(m_ownDomain)
        || lower[lower.size() - m_ownDomain.size() - 1] != QLatin1Char('@'))
        return false;
    if (!lower.startsWith(m_ownLocal) || lower.size() <= m_ownLocal.size())
        return false;
    const QChar separator = lower[m_ownLocal.size()];
    return separator == QLatin1Char('+') || separator == QLatin1Char('-') || separator == QLatin1Char('=');
}

bool RecipientList::add(FailedRecipient recipient, Evidence evidence)
{
    if (isFull() || recipient.address.isEmpty())
        return false;
    const QString lower = AddressForm::key(recipient.address);
    if (m_present.contains(lower) || isRefused(recipient.address, evidence))
        return false;
    m_present.insert(lower);
    m_recipients.append(std::move(recipient));
    return true;
}

bool RecipientList::addOrUpgrade(FailedRecipient recipient)
{
    const QString lower = AddressForm::key(recipient.address);
    if (m_present.contains(lower)) {
        for (FailedRecipient &known : m_recipients) {
            // Only a temporary entry is replaced, and only by a permanent report; it keeps its
            // place and its key in m_present.
            if (AddressForm::key(known.address) == lower && known.temporary && !recipient.temporary) {
                known = std::move(recipient);
                return true;
            }
        }
        return false;
    }
    // A new address goes through add with Listed evidence, so refusal and the size limit apply.
    return add(std::move(recipient));
}

void RecipientList::remove(const QString &address)
{
    const QString lower = AddressForm::key(address);
    // An address not in m_present leaves the list unchanged.
    if (!m_present.remove(lower))
        return;
    for (qsizetype i = 0; i < m_recipients.size(); ++i) {
        if (AddressForm::key(m_recipients[i].address) == lower) {
            m_recipients.removeAt(i);
            return;
        }
    }
}

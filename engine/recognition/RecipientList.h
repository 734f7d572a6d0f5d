#pragma once

#include "engine/recognition/PreciseRecognition.h"

#include <QSet>
#include <QString>
#include <QStringView>

// Collects the failed recipients of one message: each address once, never one of the addresses
// it was told to refuse (the mailbox's own, the returned message's sender and list addresses),
// never more than MaxFailedRecipients.
class RecipientList
{
public:
    explicit RecipientList(const QString &ownAddress);

    // How sure the reader is that an address names a recipient.
    enum class Evidence {
        Listed,  // the report lists it where its format lists failed recipients
        Named,   // the report names it in a sentence or among other addresses (where a
                 // message's identifier may stand as well)
    };

    // An address that may never be a failed recipient of this message.
    void refuse(QStringView address);
    // An address the returned message has as its sender: refused unless the report lists it
    // (people do send to themselves).
    void refuseUnlessListed(QStringView address);
    bool isRefused(QStringView address, Evidence evidence = Evidence::Listed) const;

    // Adds the recipient unless its address is refused, already there or the list is full;
    // the address must already be plausible. Returns whether it was added.
    bool add(FailedRecipient recipient, Evidence evidence = Evidence::Listed);
    // A later report of an address already in the list: a permanent failure replaces a
    // temporary one.
    bool addOrUpgrade(FailedRecipient recipient);
    // Takes an address out again (a report said it was made from another one).
    void remove(const QString &address);

    bool isEmpty() const { return m_recipients.isEmpty(); }
    bool isFull() const { return m_recipients.size() >= MaxFailedRecipients; }
    const QVector<FailedRecipient> &recipients() const { return m_recipients; }
    QVector<FailedRecipient> take() { return std::move(m_recipients); }

private:
    bool isOwnVariant(QStringView address) const;

    // Addresses and their parts by AddressForm::key.
    QString m_ownLocal;
    QString m_ownDomain;
    QSet<QString> m_refused;
    QSet<QString> m_senders;
    QSet<QString> m_present;
    QVector<FailedRecipient> m_recipients;
};

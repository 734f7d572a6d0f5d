#pragma once

#include "engine/recognition/RecipientList.h"

#include <QSet>
#include <QString>

class CPop3Message;

// The older rules take the first address that fits their patterns, which in a message the
// precise stage could not read is often not a failed recipient at all: the returned message's
// sender or list, a message id, the reporting system's postmaster. Before such an address is
// counted, this check looks at what else the message says about it.
class RulesAddressCheck
{
public:
    RulesAddressCheck(const CPop3Message &message, const QString &ownAddress);

    // Why `address` is no failed recipient of the message ("the returned message's sender",
    // ...); empty when nothing speaks against it.
    QString refusal(const QString &address) const;

private:
    enum class Field { None, Sender, MessageId };
    static Field fieldOf(QStringView line);
    void readOwnRecipients(const QString &headers);
    void readHeaderLines(const QString &text);
    Field takeLine(QStringView line, Field field);

    // The account's address, its tagged forms and the mailbox the message was delivered to.
    RecipientList m_own;
    QSet<QString> m_senders;      // AddressForm keys
    QSet<QString> m_messageIds;   // AddressForm keys
};

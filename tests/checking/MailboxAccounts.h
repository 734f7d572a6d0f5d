#pragma once

#include "tests/support/DovecotServer.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// A bounce in qmail's layout for `recipient`.
QByteArray bounceFor(const QString &recipient);

// Accounts of the current program folder, each on its own mailbox of one real Dovecot, and
// what a run left behind: messages on the server, addresses in the account databases.
class MailboxAccounts
{
public:
    // An account on its own mailbox of the server (before startServer()). Its login is the
    // lower-case name.
    void addMailboxAccount(int seqNumber, const QString &name, int status = 1,
                           const QString &secure = QStringLiteral("NO"));
    // An account whose server refuses connections (nothing listens at its address).
    void addClosedPortAccount(int seqNumber, const QString &name);
    // An account whose row names the server but with a password the server refuses.
    void addWrongPasswordAccount(int seqNumber, const QString &name);
    // An account whose stored password cannot be opened.
    void addDamagedPasswordAccount(int seqNumber, const QString &name);

    // Starts the server and sets the POP3 port and time-out every account uses.
    bool startServer(int timeoutSeconds = 5);

    // Delivers `count` bounces to the account's mailbox; the bounced addresses are
    // <login>-<i>@bounced.example, i from `first`.
    void deliverBounces(const QString &name, int count, int first = 1);
    QString bouncedAddress(const QString &name, int i) const;

    int messagesOnServer(const QString &name) const;
    QStringList storedAddresses(int seqNumber) const;
    // The stored addresses' `columns` ("Email, BounceClass"), joined by blanks, by address.
    static QStringList storedRows(int seqNumber, const QString &columns);
    // Every bounce delivered to `name` is still on the server or its address is stored.
    bool nothingLost(const QString &name, int seqNumber, QString *why) const;

    static QString login(const QString &name) { return name.toLower(); }

    DovecotServer server;

private:
    QMap<QString, int> m_delivered;
};

#pragma once

#include <QHash>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// What one check run did, read from the engine's progress lines: for each account it reached,
// the messages it read, the bounces it counted by class, and the addresses it stored (each once
// however often it bounced during the run). The one reader of those lines. It also keeps how
// each account's check ended: fully, or not and why.
class RunResults
{
public:
    // The run was an automatic check that nobody watched.
    bool unattended = false;

    // Takes note of one progress line the engine raised for `account`.
    void noteLine(const QString &line, const QString &account);

    // The accounts the run reached, in the order it reached them.
    QStringList accounts() const { return m_accounts; }
    int messagesRead(const QString &account) const;
    // Bounces counted by class ("hard", "soft", …; "unknown" where the line names none).
    QMap<QString, int> bouncesByClass(const QString &account) const;

    // The accounts that stored addresses, in the order their first one came, with the number
    // of their addresses.
    QVector<QPair<QString, int>> storedByAccount() const;
    int storedTotal() const;

    // The check of `account` ended: fully when `why` is empty, otherwise not, for that reason
    // (one line for a person). A later end of the same account in this run (a retry) replaces it.
    void accountEnded(const QString &account, const QString &why);
    // What the account's lines told as read and stored was not saved after all: it is forgotten.
    void forgetUnsaved(const QString &account);
    struct Shortfall
    {
        QString account;
        QString why;
    };
    // The accounts not fully checked, in the order their checks ended.
    QVector<Shortfall> shortfalls() const;

private:
    struct Account
    {
        QSet<QString> messages;          // message numbers read
        QMap<QString, int> bounces;      // by class
        QSet<QString> addresses;         // by AddressForm::key
    };
    Account &reached(const QString &account);

    QStringList m_accounts;
    QHash<QString, Account> m_reached;
    QVector<Shortfall> m_shortfalls;
};

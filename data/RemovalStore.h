#pragma once

#include "data/BouncedAddressStore.h"
#include "data/RemovalRule.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

// What the removal rule reads and keeps: every counted bounce of an address with its time and
// class (tblBounces of an account database, written with the address's row whether the archive
// is on or off), and the protected addresses of the installation (tblProtected of the settings
// database). Failures throw VandrelException.

// An address the rule has something to say about.
struct JudgedAddress
{
    qint64 rowId = 0;   // its tblAddresses row
    QString accountName;
    QString email;
    qint32 rate = 0;
    RemovalVerdict verdict;
};

namespace RemovalStore {

// The statements that add tblBounces to an account database made before it, with the trigger
// that takes an address's bounces with its row, and fill it with what the database knows:
// the bounces its archive holds, and else the latest bounce of each address with its time (and
// one hard bounce or complaint where its counts had one). Addresses an earlier version stored
// without a time have no history until they bounce again.
QStringList upgradeStatements();

// Records one bounce of `email` (as stored in tblAddresses) at `bounced`; the caller's
// transaction holds it together with the address's row.
void recordBounce(const QSqlDatabase &db, const QString &accountName, const QString &email, const QDateTime &bounced,
                  const BounceDetails &details);

// The addresses of the database (of `accountName` alone when given) with a verdict: those to
// remove, and the protected ones the rule would take. In the order they were stored.
QVector<JudgedAddress> judge(const QSqlDatabase &db, const RemovalRule &rule, const QString &accountName = {});
// The same for some addresses of `accountName` (as tblAddresses holds them): a page of the list.
QVector<JudgedAddress> judgeAddresses(const QSqlDatabase &db, const RemovalRule &rule, const QString &accountName,
                                      const QStringList &emails);
// The addresses to remove, as the export takes them.
ExportSelection selectForRemoval(const QSqlDatabase &db, const RemovalRule &rule);

// "Keep this address": the bounces of these addresses no longer count toward the rule; the
// addresses stay. The number of bounces set aside.
int keepAddresses(QSqlDatabase db, const QString &accountName, const QStringList &emails);

// Puts the verdicts where the address list's queries join them (a table of the connection's
// own, gone when it closes): `RemovalJoin` joins it to tblAddresses.
void markForList(QSqlDatabase db, const QVector<JudgedAddress> &judged);
extern const QString RemovalJoin;

// The protected entries of the installation, in the order they were entered.
QStringList protectedEntries(const QSqlDatabase &settings);
// Replaces them, in one transaction; entries in ProtectedAddresses::entryForm.
void writeProtectedEntries(QSqlDatabase settings, const QStringList &entries);
// Adds tblProtected to a settings database made before it. Cheap when present.
void upgradeSettings(const QSqlDatabase &settings);

// The rule of the settings row and the protected entries, as of `now`.
RemovalRule currentRule(const QSqlDatabase &settings, const QDateTime &now = QDateTime::currentDateTime());

} // namespace RemovalStore

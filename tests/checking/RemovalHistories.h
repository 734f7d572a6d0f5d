#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// A mailbox of delivery reports dated over the last weeks, and what the removal rule with its
// defaults says of each address they name: the same table for the desktop's list and export and
// for vandrel-check --removals.
namespace RemovalHistories {

// The reports, each dated by its Date field as `now` minus its age.
QList<QByteArray> messages(const QDateTime &now);
// "address<TAB>reason" of each address to remove, by address.
QStringList expected(const QDateTime &now);
// Every address the reports name, to remove or not, by address.
QStringList addresses();
// The domain the tests protect; its address bounced hard and is listed, never selected.
QString protectedDomain();
// Makes `entries` the protected addresses of the current program folder.
void protect(const QStringList &entries);

} // namespace RemovalHistories

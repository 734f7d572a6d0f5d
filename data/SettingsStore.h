#pragma once

#include "data/Query.h"
#include "data/RemovalRule.h"

#include <QSqlDatabase>
#include <optional>

// The one row of tblSettings in the settings database. Failures throw VandrelException; a stored
// value outside the 16-bit range raises the overflow error.
struct SettingsRow
{
    qint16 OutSMTP = 0;
    qint16 IncommingPOP3 = 0;
    qint16 ServerTimeOut = 0;
    qint16 MinTask = 0;
    qint16 Active = 0;
    qint16 CheckMail = 0;
    qint16 DisplayMail = 0;
    // How long and how much of each account's archive is kept.
    qint16 ArchiveDays = 90;
    qint16 ArchiveMegabytes = 500;
    // Which addresses to remove.
    RemovalPolicy removal;

    bool operator==(const SettingsRow &other) const;
};

// That row as stored. Each field is converted when it is asked for, so a reader is not stopped by
// a field it does not use (Null raises "Invalid use of Null", as reading it always did).
class StoredSettings
{
public:
    explicit StoredSettings(Snapshot row) : m_row(std::move(row)) {}

    qint16 OutSMTP() const { return field("OutSMTP"); }
    qint16 IncommingPOP3() const { return field("IncommingPOP3"); }
    qint16 ServerTimeOut() const { return field("ServerTimeOut"); }
    qint16 MinTask() const { return field("MinTask"); }
    qint16 Active() const { return field("Active"); }
    qint16 CheckMail() const { return field("CheckMail"); }
    qint16 DisplayMail() const { return field("DisplayMail"); }
    // How long and how much of each account's archive is kept; the defaults (90 days, 500 MB)
    // for a database made before these columns, or a field left empty.
    qint16 ArchiveDays() const { return fieldOr("ArchiveDays", 90); }
    qint16 ArchiveMegabytes() const { return fieldOr("ArchiveMegabytes", 500); }
    // The removal rule; its defaults likewise.
    RemovalPolicy removal() const;

private:
    qint16 field(const char *name) const;
    qint16 fieldOr(const char *name, qint16 missing) const;
    Snapshot m_row;
};

namespace SettingsStore {

// Adds the columns earlier versions did not have (the archive's retention, the removal rule) with
// their defaults, and the table of protected addresses.
// Cheap when nothing is missing; a failure (another program writing) leaves it for the next
// start, and readers take the defaults meanwhile.
void upgradeIfPossible(const QSqlDatabase &settings) noexcept;
// The first row a plain select returns; nothing when the table is empty. Every reader of the
// row goes through here.
std::optional<StoredSettings> readStoredSettings(const QSqlDatabase &settings);
// The same with every field converted.
std::optional<SettingsRow> readSettings(const QSqlDatabase &settings);
// Writes every field of that row. False, and nothing written, when the table is empty.
bool writeSettings(const QSqlDatabase &settings, const SettingsRow &row);

} // namespace SettingsStore

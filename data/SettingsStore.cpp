/*
 * Reads and writes the settings row of tblSettings, and adds the columns that older settings
 * databases lack. readStoredSettings takes a snapshot of a plain select and wraps it in
 * StoredSettings, which converts a field only when asked. readSettings converts every field into a
 * SettingsRow, and writeSettings stores such a row back into the first row. Readers of the archive
 * and removal fields fall back to their defaults when a column is absent, so reading works whether
 * or not upgradeIfPossible has run.
 */
#include "data/SettingsStore.h"

#include "data/Query.h"
#include "data/RemovalStore.h"

bool SettingsRow::operator==(const SettingsRow &other) const
{
    // Every field counts, the removal policy included, so a change to any one of them makes two
    // rows differ.
    return OutSMTP == other.OutSMTP && IncommingPOP3 == other.IncommingPOP3
        && ServerTimeOut == other.ServerTimeOut && MinTask == other.MinTask && Active == other.Active
        && CheckMail == other.CheckMail && DisplayMail == other.DisplayMail && ArchiveDays == other.ArchiveDays
        && ArchiveMegabytes == other.ArchiveMegabytes && removal == other.removal;
}

qint16 StoredSettings::field(const char *name) const
{
    // Always reads row 0 of the snapshot, the first row the select returned.
    return toInt16(m_row.value(0, QLatin1String(name)));
}

qint16 StoredSettings::fieldOr(const char *name, qint16 missing) const
{
    // A column absent from the snapshot, matched without regard to case, yields `missing`, and so
    // does a Null value, so a database made before the column reads as its default.
    if (!m_row.columns().contains(QLatin1String(name), Qt::CaseInsensitive))
        return missing;
    const QVariant value = m_row.value(0, QLatin1String(name));
    return value.isNull() ? missing : toInt16(value);
}

RemovalPolicy StoredSettings::removal() const
{
    // The fallbacks come from a default-constructed RemovalPolicy, the same values that
    // upgradeIfPossible gives the new columns.
    const RemovalPolicy defaults;
    RemovalPolicy policy;
    policy.hard = fieldOr("RemoveHard", defaults.hard);
    policy.complaint = fieldOr("RemoveComplaint", defaults.complaint);
    policy.soft = fieldOr("RemoveSoft", defaults.soft);
    policy.days = fieldOr("RemoveDays", defaults.days);
    return policy;
}

namespace SettingsStore {

void upgradeIfPossible(const QSqlDatabase &settings) noexcept
{
    const RemovalPolicy removal;
    // Each added column takes as its default the value readers fall back to (90 days, 500 MB, and
    // the RemovalPolicy defaults), so the existing row reads the same before and after the
    // upgrade.
    const std::pair<const char *, int> kColumns[] = {{"ArchiveDays", 90},
                                                     {"ArchiveMegabytes", 500},
                                                     {"RemoveHard", removal.hard},
                                                     {"RemoveComplaint", removal.complaint},
                                                     {"RemoveSoft", removal.soft},
                                                     {"RemoveDays", removal.days}};
    // Any failure ends the upgrade silently, keeping the call noexcept; columns added before the
    // failure remain, and the rest wait for a later call.
    try {
        QStringList present;
        const Snapshot info = selectSnapshot(settings, QStringLiteral("PRAGMA table_info(tblSettings)"));
        for (int row = 0; row < info.rowCount(); ++row)
            present << info.value(row, QStringLiteral("name")).toString();
        // With no columns found, as when tblSettings does not exist, nothing is altered and the
        // protected-address table is not added either.
        for (const auto &[name, value] : kColumns)
            if (!present.isEmpty() && !present.contains(QLatin1String(name), Qt::CaseInsensitive))
                executeStatement(settings, QStringLiteral("ALTER TABLE tblSettings ADD COLUMN %1 SMALLINT DEFAULT %2")
                                               .arg(QLatin1String(name))
                                               .arg(value));
        if (!present.isEmpty())
            RemovalStore::upgradeSettings(settings);
    } catch (...) {
    }
}

std::optional<StoredSettings> readStoredSettings(const QSqlDatabase &settings)
{
    Snapshot rows = selectSnapshot(settings, QStringLiteral("Select * from tblSettings"));
    // An empty table gives nothing, not a row of defaults.
    if (rows.isEmpty())
        return std::nullopt;
    return StoredSettings(std::move(rows));
}

std::optional<SettingsRow> readSettings(const QSqlDatabase &settings)
{
    const std::optional<StoredSettings> stored = readStoredSettings(settings);
    if (!stored)
        return std::nullopt;
    // Every field is converted here, so one field that cannot be converted stops the whole read,
    // unlike StoredSettings, which converts only what it is asked for.
    SettingsRow row;
    row.OutSMTP = stored->OutSMTP();
    row.IncommingPOP3 = stored->IncommingPOP3();
    row.ServerTimeOut = stored->ServerTimeOut();
    row.MinTask = stored->MinTask();
    row.Active = stored->Active();
    row.CheckMail = stored->CheckMail();
    row.DisplayMail = stored->DisplayMail();
    row.ArchiveDays = stored->ArchiveDays();
    row.ArchiveMegabytes = stored->ArchiveMegabytes();
    row.removal = stored->removal();
    return row;
}

// The update targets the row whose rowid a limited plain select returns first; true means the
// count updateRows gave is above zero, so an empty table gives false.
bool writeSettings(const QSqlDatabase &settings, const SettingsRow &row)
{
    // The first row of a plain select is the one every reader takes.
    return updateRows(settings, QStringLiteral("tblSettings"),
                      {{QStringLiteral("OutSMTP"), int(row.OutSMTP)},
                       {QStringLiteral("IncommingPOP3"), int(row.IncommingPOP3)},
                       {QStringLiteral("ServerTimeOut"), int(row.ServerTimeOut)},
                       {QStringLiteral("MinTask"), int(row.MinTask)},
                       {QStringLiteral("Active"), int(row.Active)},
                       {QStringLiteral("CheckMail"), int(row.CheckMail)},
                       {QStringLiteral("DisplayMail"), int(row.DisplayMail)},
                       {QStringLiteral("ArchiveDays"), int(row.ArchiveDays)},
                       {QStringLiteral("ArchiveMegabytes"), int(row.ArchiveMegabytes)},
                       {QStringLiteral("RemoveHard"), int(row.removal.hard)},
                       {QStringLiteral("RemoveComplaint"), int(row.removal.complaint)},
                       {QStringLiteral("RemoveSoft"), int(row.removal.soft)},
                       {QStringLiteral("RemoveDays"), int(row.removal.days)}},
                      QStringLiteral("rowid = (Select rowid from tblSettings Limit 1)"))
        > 0;
}

} // namespace SettingsStore

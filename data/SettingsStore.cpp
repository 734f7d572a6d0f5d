#include "SettingsStore.h"

#include "Query.h"

bool SettingsRow::operator==(const SettingsRow &other) const
{
    return OutSMTP == other.OutSMTP && IncommingPOP3 == other.IncommingPOP3
        && ServerTimeOut == other.ServerTimeOut && MinTask == other.MinTask && Active == other.Active
        && CheckMail == other.CheckMail && DisplayMail == other.DisplayMail;
}

namespace SettingsStore {

std::optional<SettingsRow> readSettings(const QSqlDatabase &settings)
{
    const Snapshot rows = selectSnapshot(settings, QStringLiteral("Select * from tblSettings"));
    if (rows.isEmpty())
        return std::nullopt;
    auto field = [&](const char *name) { return toInt16(rows.value(0, QLatin1String(name))); };
    SettingsRow row;
    row.OutSMTP = field("OutSMTP");
    row.IncommingPOP3 = field("IncommingPOP3");
    row.ServerTimeOut = field("ServerTimeOut");
    row.MinTask = field("MinTask");
    row.Active = field("Active");
    row.CheckMail = field("CheckMail");
    row.DisplayMail = field("DisplayMail");
    return row;
}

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
                       {QStringLiteral("DisplayMail"), int(row.DisplayMail)}},
                      QStringLiteral("rowid = (Select rowid from tblSettings Limit 1)"))
        > 0;
}

} // namespace SettingsStore

#pragma once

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

    bool operator==(const SettingsRow &other) const;
};

namespace SettingsStore {

// The first row a plain select returns; nothing when the table is empty.
std::optional<SettingsRow> readSettings(const QSqlDatabase &settings);
// Writes every field of that row. False, and nothing written, when the table is empty.
bool writeSettings(const QSqlDatabase &settings, const SettingsRow &row);

} // namespace SettingsStore

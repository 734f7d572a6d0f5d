#pragma once

#include <QString>
#include <QtGlobal>

// Values that belong to the installation rather than to a user, read from vandrel.ini in the
// program folder. Defaults match the shipped file.
namespace InstallSettings {

QString databasePassword();
QString reachabilityUrl();
QString fileDatabaseDriver();      // ODBC driver of the data-source files
QString serverExportDriver();      // ODBC driver written into the server export's data source
QString pop3CaFile();              // extra CA certificates for POP3 over TLS; may be empty
int pop3ImplicitTlsPort();         // the port on which POP3 speaks TLS from the first byte
qint64 pop3MessageSizeLimit();     // bytes; a larger message is not downloaded
// Seconds a check, or a write of a screen or a recount, waits in all for another program that
// writes to an account's database.
int accountDatabaseWaitSeconds();
// [Recognition] Mode: "precise" (the default) reads standard reports and the text of known mail
// systems before the older rules; "rules" runs only the older rules.
bool preciseRecognition();
// [Archive] Enabled: every message a check processes is kept in the account's database (on
// unless "false").
bool archiveEnabled();
// [Archive] MaxMessageBytes: a larger message is archived as its headers and recognised parts.
qint64 archiveMessageCap();

// Any key, for settings that later features add. `key` is "Group/name".
QString value(const QString &key, const QString &defaultValue = {});

// Rereads the file at the next access (tests that rewrite it).
void reload();

} // namespace InstallSettings

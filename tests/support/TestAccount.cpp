/*
 * Sets up accounts in the current program folder. Each function opens Settings through its file
 * DSN, writes tblAccounts or tblSettings, and closes it again; addTestAccount then has the
 * account's own database and DSN made and returns both connection strings. Failing file steps here
 * throw VandrelException.
 */
#include "tests/support/TestAccount.h"

#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/PasswordProtection.h"
#include "data/ProgramFolder.h"
#include "data/Query.h"
#include "data/VandrelError.h"

namespace {

QSqlDatabase openSettings()
{
    // CreateDSN runs before every open, so Settings.dsn exists before its connection string is
    // built.
    if (!CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()))
        throw VandrelException(ErrorCodes::PathFileAccess, QStringLiteral("cannot create Settings.dsn"),
                               QStringLiteral("test"));
    return openFileDataSource(fileDsnConnectionString(programPath(QStringLiteral("Settings.dsn"))),
                              QStringLiteral("admin"), InstallSettings::databasePassword());
}

} // namespace

TestAccount addTestAccount(const TestAccountRow &row)
{
    const QString number = QString::number(row.seqNumber);
    QSqlDatabase settings = openSettings();
    insertRow(settings, QStringLiteral("tblAccounts"),
              {{QStringLiteral("SeqNumber"), row.seqNumber},
               {QStringLiteral("AccountName"), row.name},
               {QStringLiteral("Email"), row.ownAddress},
               {QStringLiteral("Pop3Server"), row.host},
               {QStringLiteral("Login"), row.login},
               {QStringLiteral("Password"), PasswordProtection::protect(row.password, settings)},
               {QStringLiteral("Secure"), row.secure},
               {QStringLiteral("Status"), row.status}});
    closeDatabase(settings);
    // The account's files are named by its sequence number: seqNumber 3 makes the files whose DSN
    // GetProcessDSNForAccount("3") names.
    if (!CreateMDBandDSN(number))
        throw VandrelException(ErrorCodes::PathFileAccess, QStringLiteral("cannot create the account files"),
                               QStringLiteral("test"));
    return TestAccount{fileDsnConnectionString(programPath(GetProcessDSNForAccount(number))),
                       fileDsnConnectionString(programPath(QStringLiteral("Settings.dsn")))};
}

void setTestPop3Settings(quint16 port, int timeoutSeconds)
{
    QSqlDatabase settings = openSettings();
    updateRows(settings, QStringLiteral("tblSettings"),
               {{QStringLiteral("IncommingPOP3"), int(port)},
                {QStringLiteral("ServerTimeOut"), timeoutSeconds}},
               QString());
    closeDatabase(settings);
}

TestAccount createTestAccount(const QString &name, const QString &ownAddress, const QString &host,
                              quint16 port, const QString &login, const QString &password,
                              int timeoutSeconds)
{
    // Always sequence number 1 with the row defaults for secure and status; the POP3 settings are
    // written only after the account exists.
    const TestAccount account = addTestAccount({1, name, ownAddress, host, login, password});
    setTestPop3Settings(port, timeoutSeconds);
    return account;
}

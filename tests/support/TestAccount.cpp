#include "TestAccount.h"

#include "CDBConnection.h"
#include "DataSources.h"
#include "InstallSettings.h"
#include "PasswordProtection.h"
#include "ProgramFolder.h"
#include "Query.h"
#include "VandrelError.h"

TestAccount createTestAccount(const QString &name, const QString &ownAddress, const QString &host,
                              quint16 port, const QString &login, const QString &password,
                              int timeoutSeconds)
{
    if (!CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString())
        || !CreateMDBandDSN(QStringLiteral("1")))
        throw VandrelException(ErrorCodes::PathFileAccess, QStringLiteral("cannot create the account files"),
                               QStringLiteral("test"));
    const TestAccount account{fileDsnConnectionString(programPath(QStringLiteral("DSN1.dsn"))),
                              fileDsnConnectionString(programPath(QStringLiteral("Settings.dsn")))};
    QSqlDatabase settings = openFileDataSource(account.settingsDsn, QStringLiteral("admin"),
                                               InstallSettings::databasePassword());
    insertRow(settings, QStringLiteral("tblAccounts"),
              {{QStringLiteral("AccountName"), name},
               {QStringLiteral("Email"), ownAddress},
               {QStringLiteral("Pop3Server"), host},
               {QStringLiteral("Login"), login},
               {QStringLiteral("Password"), PasswordProtection::protect(password, settings)},
               {QStringLiteral("Secure"), QStringLiteral("NO")},
               {QStringLiteral("Status"), 1}});
    updateRows(settings, QStringLiteral("tblSettings"),
               {{QStringLiteral("IncommingPOP3"), int(port)},
                {QStringLiteral("ServerTimeOut"), timeoutSeconds}},
               QString());
    closeDatabase(settings);
    return account;
}

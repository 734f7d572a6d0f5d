#pragma once

#include <QString>

// Account number 1 in the current program folder, pointed at a POP3 server: Settings.dsn,
// Account1.mdb with DSN1.dsn, its tblAccounts row (password protected) and the POP3 port and
// time-out in tblSettings. Throws VandrelException when a file cannot be made.
struct TestAccount
{
    QString processDsn;    // "FILEDSN=" + DSN1.dsn, as the engine is given it
    QString settingsDsn;   // "FILEDSN=" + Settings.dsn
};

TestAccount createTestAccount(const QString &name, const QString &ownAddress, const QString &host,
                              quint16 port, const QString &login, const QString &password,
                              int timeoutSeconds);

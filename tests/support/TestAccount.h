#pragma once

#include <QString>

// An account in the current program folder, pointed at a POP3 server: Settings.dsn,
// Account<n>.mdb with DSN<n>.dsn and its tblAccounts row (password protected). Failures throw
// VandrelException.
struct TestAccount
{
    QString processDsn;    // "FILEDSN=" + DSN<n>.dsn, as the engine is given it
    QString settingsDsn;   // "FILEDSN=" + Settings.dsn
};

struct TestAccountRow
{
    int seqNumber = 1;
    QString name;
    QString ownAddress;
    QString host;
    QString login;
    QString password;   // stored protected
    QString secure = QStringLiteral("NO");
    int status = 1;     // 1 = switched on
};

TestAccount addTestAccount(const TestAccountRow &row);
// The POP3 port and time-out every account uses (tblSettings).
void setTestPop3Settings(quint16 port, int timeoutSeconds);

// Account number 1, and the port and time-out.
TestAccount createTestAccount(const QString &name, const QString &ownAddress, const QString &host,
                              quint16 port, const QString &login, const QString &password,
                              int timeoutSeconds);

/*
 * Lists the accounts of the settings database and opens one account's own database for an
 * ArchiveRecount. The constructor finds the account's data-source file from its sequence number,
 * opens it, upgrades it where it can, and only then builds the recount on that connection. The
 * destructor takes these down in reverse order.
 */
#include "checking/AccountRecount.h"

#include "data/AccountDatabaseAccess.h"
#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/ProgramFolder.h"

QVector<AccountRecount::Account> AccountRecount::accounts(const QSqlDatabase &settingsDb)
{
    const Snapshot rows = selectAccountsInOrder(settingsDb);
    QVector<Account> result;
    result.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r)
        result.push_back({rows.value(r, QStringLiteral("AccountName")).toString(),
                          qint16(rows.value(r, QStringLiteral("SeqNumber")).toInt()),
                          rows.value(r, QStringLiteral("Email")).toString()});
    return result;
}

AccountRecount::AccountRecount(const Account &account, IMessageRecogniser &recogniser)
{
    // The data-source file is chosen by the account's sequence number, not by its name.
    const QString dsn = GetProcessDSNForAccount(QString::number(account.seqNumber));
    m_db = openFileDataSource(fileDsnConnectionString(programPath(dsn)), QStringLiteral("admin"),
                              InstallSettings::databasePassword(), AccountDatabaseAccess::StatementWaitMilliseconds);
    // A database no scan has opened since the archive came has no archive tables yet.
    AccountDatabaseAccess::upgradeIfPossible(m_db);
    m_recount = std::make_unique<ArchiveRecount>(m_db, account.name, account.email, recogniser,
                                                 InstallSettings::preciseRecognition());
}

AccountRecount::~AccountRecount()
{
    // The recount holds its own copy of m_db, so it is released before the connection is closed.
    m_recount.reset();
    closeDatabase(m_db);
}

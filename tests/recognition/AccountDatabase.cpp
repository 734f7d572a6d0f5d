/*
 * Test fixture that creates an account database, opens it through the DSN1.dsn file in its test
 * folder and exposes it as a StoreContext whose status callback records each message in
 * statusLines. rows() reads tblAddresses back through a second connection.
 */
#include "tests/recognition/AccountDatabase.h"

#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/Query.h"


namespace {

QSqlDatabase openAccountDatabase(const TestProgramFolder &folder)
{
    return openFileDataSource(fileDsnConnectionString(folder.file(QStringLiteral("DSN1.dsn"))),
                              QStringLiteral("admin"), InstallSettings::databasePassword());
}

} // namespace

AccountDatabase::AccountDatabase()
{
    // If creation fails, qFatal aborts the run, so m_db is opened only after the database exists.
    if (!CreateMDBandDSN(QStringLiteral("1")))
        qFatal("could not create the account database");
    m_db = openAccountDatabase(m_folder);
}

AccountDatabase::~AccountDatabase()
{
    closeDatabase(m_db);
}

StoreContext AccountDatabase::context()
{
    // The callback captures this, so the context must not outlive the fixture.
    return {m_db, [this](const QString &message, const QString &account, qint32 colour) {
                statusLines.append({message, account, colour});
            }};
}

QList<AccountDatabase::Row> AccountDatabase::rows() const
{
    // A separate connection is opened and closed here, leaving m_db untouched.
    QSqlDatabase reader = openAccountDatabase(m_folder);
    const Snapshot snapshot = selectSnapshot(
        reader, QStringLiteral("Select AccountName, Email, Domain, Rate from tblAddresses "
                               "order by AccountName, Email"));
    QList<Row> result;
    for (int r = 0; r < snapshot.rowCount(); ++r)
        result.append({snapshot.value(r, 0).toString(), snapshot.value(r, 1).toString(),
                       snapshot.value(r, 2).toString(), snapshot.value(r, 3).toInt()});
    closeDatabase(reader);
    return result;
}

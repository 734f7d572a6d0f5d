#pragma once

#include <QSqlDatabase>
#include <QString>

struct VandrelError;

// Holder of at most one open database connection, opened on a data-source file of the
// program folder.
class CDBConnection
{
public:
    CDBConnection() = default;
    // `lockWaitMilliseconds` > 0: how long one statement waits for a lock another program holds
    // (openFileDataSource), instead of the data source's Timeout.
    explicit CDBConnection(int lockWaitMilliseconds) : m_lockWait(lockWaitMilliseconds) {}
    virtual ~CDBConnection();
    CDBConnection(const CDBConnection &) = delete;
    CDBConnection &operator=(const CDBConnection &) = delete;

    QString strConnDSN;        // data-source file name the holder is open on; empty while closed
    QSqlDatabase ConnBounce;   // the open connection; invalid before the first open and after a close

    void CloseConnection();
    // Opens on programFolder()/strDSN. Does nothing when already open (even on another file).
    void OpenConnection(const QString &strDSN, const QString &strUser, const QString &strPass);

    bool isOpen() const { return m_open; }

protected:
    // Opens the data source; throws VandrelException. Tests override it to inject failures.
    virtual QSqlDatabase openDatabase(const QString &dsnPath, const QString &user,
                                      const QString &password);

private:
    bool m_open = false;
    int m_lockWait = 0;
};

// Opens a connection on a "FILEDSN=<path>" connection string: the data-source file is read
// here and its keys handed to the driver manager, since unixODBC's wide entry point does not
// resolve FILEDSN. Throws VandrelException; the connection has a unique name.
// `lockWaitMilliseconds` > 0 replaces the data source's Timeout: how long one statement on a
// database file waits for a lock another program holds.
QSqlDatabase openFileDataSource(const QString &connectionString, const QString &user,
                                const QString &password, int lockWaitMilliseconds = 0);
// The own database of account `seqNumber` (Account<n>.mdb), through its data-source file in the
// program folder, with the password of the installation. Throws VandrelException.
QSqlDatabase openAccountDatabase(qint16 seqNumber);
// Closes the connection and forgets its name.
void closeDatabase(QSqlDatabase &db);

// The box of a failed open: "Runtime Error # " + help context, CR, description, under `title`.
// Nothing for an error without a number or with help context 1000094 (invalid use of Null).
void reportOpenFailure(const QString &title, const VandrelError &error);
// The database file a data-source file names (its Database line, else DBQ); empty when it names
// none. Throws VandrelException when the file cannot be read.
QString dataSourceDatabase(const QString &dsnPath);

// The program-wide holders. The screens' account database lets a statement wait briefly only:
// its writes wait for another program through AccountDatabaseAccess::writeWhenFree.
CDBConnection &SettingsConnection();
CDBConnection &DisplayConnection();

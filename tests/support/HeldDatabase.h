#pragma once

#include <QProcess>
#include <QString>

// Another program writing to an SQLite database: the sqlite3 shell in its own process, inside
// a transaction that holds the write lock until release() or the end of the object.
//
//   HeldDatabase holder(account.folder.file("Account1.mdb"));
//   QVERIFY2(holder.hold(), qPrintable(holder.errorString()));
class HeldDatabase
{
public:
    explicit HeldDatabase(const QString &file);
    ~HeldDatabase();
    HeldDatabase(const HeldDatabase &) = delete;
    HeldDatabase &operator=(const HeldDatabase &) = delete;

    // How the transaction begins: IMMEDIATE takes the write lock; EXCLUSIVE also keeps readers
    // out where the database is not in WAL mode (in WAL mode the two are the same).
    enum class Lock { Immediate, Exclusive };
    // True once the lock is held.
    bool hold(Lock lock = Lock::Immediate);
    void release();
    QString errorString() const { return m_error; }

    // True when another program can take the write lock within a second (and lets it go).
    static bool canWrite(const QString &file);

private:
    QString m_file;
    QProcess m_shell;
    QString m_error;
};

/*
 * Builds a small SQLite database standing in for a user's own database, and reads rows back from
 * it as text. createUserDatabase goes through a throw-away ODBC data-source file written next to
 * the database. userDatabaseRows connects with a driver connection string under the connection
 * name "check" and removes that connection again before returning.
 */
#include "tests/export/UserDatabase.h"

#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/Query.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

void createUserDatabase(const QString &path)
{
    // The lambda runs at once: it writes make.dsn beside the database file and returns its path,
    // and the database is then opened through that file with an empty password.
    QSqlDatabase db = openFileDataSource(QStringLiteral("FILEDSN=") + [&] {
        const QString dsn = QFileInfo(path).absolutePath() + QStringLiteral("/make.dsn");
        writeDataSourceFile(dsn, {QStringLiteral("[ODBC]"), QStringLiteral("DRIVER=SQLite3"),
                                  QStringLiteral("Database=") + path});
        return dsn;
    }(), QStringLiteral("admin"), QString());
    // A column named "note" gets the default 'kept', so appended rows show whether the insert
    // touched only its target column. The quoted table name unescapes to odd "name] x, with a
    // space, a quote and a bracket. The single seeded row lets tests see that existing rows stay.
    for (const char *sql : {
             "CREATE TABLE contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, email VARCHAR(255),"
             " short VARCHAR(50), visits INTEGER, note VARCHAR(20) DEFAULT 'kept')",
             "CREATE VIEW contact_view AS SELECT email FROM contacts",
             "CREATE TABLE \"odd \"\"name] x\" (\"e-mail \"\"addr\"\"\" VARCHAR(120))",
             "INSERT INTO contacts (email) VALUES ('already@there.example')"})
        executeStatement(db, QLatin1String(sql));
    closeDatabase(db);
}

QStringList userDatabaseRows(const QString &path, const QString &sql)
{
    // The fixed name "check" replaces any earlier connection of that name; it is removed at the
    // end, so calls do not pile up connections.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("check"));
    db.setDatabaseName(QStringLiteral("DRIVER={SQLite3};Database=") + path);
    QStringList rows;
    // If the file cannot be opened, no rows are read and an empty list is returned.
    if (db.open()) {
        QSqlQuery query(db);
        query.exec(sql);
        while (query.next()) {
            QStringList values;
            for (int c = 0; c < query.record().count(); ++c)
                values << query.value(c).toString();
            rows << values.join(QLatin1Char('|'));
        }
    }
    // The handle is cleared first because Qt's removeDatabase expects no QSqlDatabase object to
    // still refer to the connection.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}


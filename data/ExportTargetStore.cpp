#include "data/ExportTargetStore.h"

#include "data/Query.h"
#include "data/VandrelError.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sql.h>
#include <sqlext.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace ExportTargetStore {
namespace {

const QString kSource = QStringLiteral("Vandrel Database");

// ODBC SQL types of variable-length character columns.
constexpr int kSqlVarChar = 12;
constexpr int kSqlWVarChar = -9;

// Rows per insert statement: few statements for a large export, and within what every driver
// takes (SQL Server allows 1000 rows and 2100 parameters a statement).
constexpr int kRowsPerInsert = 500;

// The character the database quotes identifiers with (", ` or [).
QChar identifierQuote(const QSqlDatabase &db)
{
    const QString sample = db.driver()->escapeIdentifier(QStringLiteral("x"), QSqlDriver::TableName);
    const QChar quote = sample.isEmpty() ? QChar() : sample.front();
    return quote.isLetterOrNumber() || quote.isNull() || quote.isSpace() ? QLatin1Char('"') : quote;
}

bool isFileDatabaseTable(const QString &name)
{
    // The SQLite driver lists the engine's own tables (sqlite_sequence) as ordinary tables;
    // SQLite reserves the prefix, and no server database is expected to use it.
    return name.startsWith(QStringLiteral("sqlite_"), Qt::CaseInsensitive);
}

SQLHANDLE odbcConnection(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen())
        throw VandrelException(3704, QStringLiteral("Operation is not allowed when the object is closed."),
                               kSource, 1240653);
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "void*") != 0 || !handle.constData())
        throw databaseError(QStringLiteral("The connection is not an ODBC connection."), kSource);
    return *static_cast<const SQLHANDLE *>(handle.constData());
}

QString diagnosticText(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLWCHAR state[6];
    SQLWCHAR message[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    QStringList texts;
    for (SQLSMALLINT record = 1;
         SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, record, state, &native, message,
                                      SQLSMALLINT(std::size(message)), &length));
         ++record)
        texts << QString::fromUtf16(reinterpret_cast<const char16_t *>(message),
                                    qMin<qsizetype>(length, std::size(message) - 1));
    return texts.isEmpty() ? QStringLiteral("The table list cannot be read.") : texts.join(QLatin1Char(' '));
}

QString currentCatalog(SQLHANDLE connection)
{
    SQLWCHAR name[256];
    SQLINTEGER bytes = 0;
    if (!SQL_SUCCEEDED(SQLGetConnectAttrW(connection, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &bytes))
        || bytes <= 0)
        return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                              qMin<qsizetype>(bytes / qsizetype(sizeof(SQLWCHAR)), std::size(name) - 1));
}

QString dbmsName(SQLHANDLE connection)
{
    SQLWCHAR name[128];
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(connection, SQL_DBMS_NAME, name, sizeof name, &bytes)) || bytes <= 0)
        return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                              qMin<qsizetype>(bytes / qsizetype(sizeof(SQLWCHAR)), std::size(name) - 1));
}

// A catalog statement of its own, freed on every path.
struct OdbcStatement
{
    explicit OdbcStatement(SQLHANDLE connection)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle)))
            throw databaseError(diagnosticText(SQL_HANDLE_DBC, connection), kSource);
    }
    // A prepared statement.
    OdbcStatement(SQLHANDLE connection, const QString &sql) : OdbcStatement(connection)
    {
        std::u16string text = sql.toStdU16String();
        if (!SQL_SUCCEEDED(SQLPrepareW(handle, reinterpret_cast<SQLWCHAR *>(text.data()), SQL_NTS)))
            throw databaseError(errorText(), kSource);
    }

    // Runs the prepared statement with `texts` bound in order. Each text is bound with its
    // exact length: Qt's ODBC driver passes the terminating NUL along, which MariaDB stores.
    void execute(const QStringList &texts)
    {
        std::vector<std::u16string> buffers;
        std::vector<SQLLEN> lengths(texts.size());
        buffers.reserve(texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            buffers.push_back(texts[i].toStdU16String());
            lengths[i] = SQLLEN(buffers[i].size() * sizeof(char16_t));
            const SQLULEN columnSize = qMax<SQLULEN>(1, buffers[i].size());
            if (!SQL_SUCCEEDED(SQLBindParameter(handle, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                                                SQL_WVARCHAR, columnSize, 0, buffers[i].data(),
                                                lengths[i], &lengths[i])))
                throw databaseError(errorText(), kSource);
        }
        const SQLRETURN result = SQLExecute(handle);
        if (!SQL_SUCCEEDED(result) && result != SQL_NO_DATA)
            throw databaseError(errorText(), kSource);
        SQLFreeStmt(handle, SQL_CLOSE);
        SQLFreeStmt(handle, SQL_RESET_PARAMS);
    }
    ~OdbcStatement() { SQLFreeHandle(SQL_HANDLE_STMT, handle); }
    OdbcStatement(const OdbcStatement &) = delete;
    OdbcStatement &operator=(const OdbcStatement &) = delete;

    QString errorText() const { return diagnosticText(SQL_HANDLE_STMT, handle); }

    // Column `column` (from 1) of the current row; empty for Null.
    QString text(SQLUSMALLINT column) const
    {
        SQLWCHAR buffer[512];
        SQLLEN bytes = 0;
        if (!SQL_SUCCEEDED(SQLGetData(handle, column, SQL_C_WCHAR, buffer, sizeof buffer, &bytes))
            || bytes < 0)
            return QString();
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer),
                                  qMin<qsizetype>(bytes / qsizetype(sizeof(SQLWCHAR)), std::size(buffer) - 1));
    }

    SQLHANDLE handle = nullptr;
};

QString insertStatement(const QString &quotedTable, const QString &quotedColumn, int rows)
{
    QStringList marks(rows, QStringLiteral("(?)"));
    return QStringLiteral("INSERT INTO ") + quotedTable + QStringLiteral(" (") + quotedColumn
        + QStringLiteral(") VALUES ") + marks.join(QLatin1Char(','));
}

} // namespace

QStringList userTables(const QSqlDatabase &db)
{
    const SQLHANDLE connection = odbcConnection(db);
    // The SQLite driver lists no tables for a file that is no database at all, instead of
    // failing; reading the schema fails for it.
    if (dbmsName(connection).contains(QStringLiteral("SQLite"), Qt::CaseInsensitive))
        selectSnapshot(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    // The table list of the current database (MariaDB lists other databases' tables without a
    // catalog), with each entry's type.
    const QString catalog = currentCatalog(connection);
    OdbcStatement statement(connection);
    std::u16string catalogText = catalog.toStdU16String();
    const SQLRETURN listed = SQLTablesW(
        statement.handle, catalog.isEmpty() ? nullptr : reinterpret_cast<SQLWCHAR *>(catalogText.data()),
        catalog.isEmpty() ? 0 : SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0);
    if (!SQL_SUCCEEDED(listed))
        throw databaseError(statement.errorText(), kSource);
    QStringList tables;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(statement.handle);
        if (fetched == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(fetched))
            throw databaseError(statement.errorText(), kSource);
        const QString name = statement.text(3);
        // Views, system tables and the rest are not places to append rows to.
        if (statement.text(4) == QLatin1String("TABLE") && !isFileDatabaseTable(name)
            && !tables.contains(name))
            tables << name;
    }
    return tables;
}

QVector<TargetColumn> columnsOf(const QSqlDatabase &db, const QString &table,
                                const QStringList &listedTables)
{
    const QString sql = QStringLiteral("SELECT * FROM ") + quotedName(db, table, listedTables)
        + QStringLiteral(" WHERE 1=0");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        const QString text = query.lastError().text().trimmed();
        throw databaseError(text.isEmpty() ? QStringLiteral("The table cannot be read.") : text, kSource);
    }
    const QSqlRecord record = query.record();
    query.finish();
    QVector<TargetColumn> columns;
    for (int c = 0; c < record.count(); ++c) {
        const QSqlField field = record.field(c);
        columns.push_back({field.name(), field.typeID(), int(field.length())});
    }
    return columns;
}

bool isVariableLengthText(const TargetColumn &column)
{
    return column.sqlType == kSqlVarChar || column.sqlType == kSqlWVarChar;
}

QString quotedName(const QSqlDatabase &db, const QString &name, const QStringList &listedNames)
{
    const QChar quote = identifierQuote(db);
    return quotedIdentifier(name, listedNames, quote);
}

void appendRows(QSqlDatabase db, const QString &quotedTable, const QString &quotedColumn,
                const QStringList &values, const AppendProgress &progress)
{
    const SQLHANDLE connection = odbcConnection(db);
    // The statements run on the connection's own handle, so they belong to its transaction.
    inTransaction(db, [&] {
        std::unique_ptr<OdbcStatement> full;
        for (int first = 0; first < values.size(); first += kRowsPerInsert) {
            const int count = qMin(kRowsPerInsert, int(values.size()) - first);
            std::unique_ptr<OdbcStatement> remainder;
            std::unique_ptr<OdbcStatement> &statement = count == kRowsPerInsert ? full : remainder;
            if (!statement)
                statement = std::make_unique<OdbcStatement>(
                    connection, insertStatement(quotedTable, quotedColumn, count));
            statement->execute(values.mid(first, count));
            if (progress)
                progress(first + count);
        }
    });
}

} // namespace ExportTargetStore

/*
 * Sets up the bed that every export test shares. It creates account 1's database, opens it as the
 * display connection, fixes the controller's clock and points both location fields at a temporary
 * folder. Tests seed tblAddresses through seed, seedClassed or seedMany and set the frame's other
 * choices. They then call exportWith and read the results back with storedAddresses, for rows, and
 * crlfLines, for files. A failed set-up ends the whole run through qFatal, because no test could
 * go on without the account's database.
 */
#include "tests/export/ExportFixture.h"

#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/Query.h"

#include <QFile>
#include <QtTest>

ExportFixture::ExportFixture()
{
    // The account must exist and be open before any test seeds rows, so a failure here is fatal
    // rather than a test failure.
    if (!CreateMDBandDSN(QStringLiteral("1")))
        qFatal("cannot create the test account's database");
    DisplayConnection().OpenConnection(QStringLiteral("DSN1.dsn"), QStringLiteral("admin"),
                                       InstallSettings::databasePassword());
    if (!DisplayConnection().isOpen())
        qFatal("cannot open the test account's database");
    // fixedTime makes the controller's time stamp fixed, so every exported file name carries
    // kStamp and tests can build the names in advance.
    controller.setClock(&ExportFixture::fixedTime);
    // Both location fields point at the temporary folder, so text files and new databases land
    // there whichever medium a test picks.
    frame.choices.location = targetDir.path();
    frame.choices.createAccessLocation = targetDir.path();
}

ExportFixture::~ExportFixture()
{
    // Both connections are closed in the destructor body, which runs before any member, the
    // folders included, is destroyed.
    controller.ExportConnection.CloseConnection();
    DisplayConnection().CloseConnection();
}

// This is a static function, so it can be handed to setClock as a plain function pointer, both
// here and on a TextFileWriter.
QDateTime ExportFixture::fixedTime()
{
    return QDateTime(QDate(2024, 1, 5), QTime(12, 34, 56));
}

// Each pair becomes a ClassedAddress with an empty class, so the rows are stored with a Null
// BounceClass, like those of earlier versions.
void ExportFixture::seed(const QVector<std::pair<QString, int>> &addresses)
{
    QVector<ClassedAddress> rows;
    for (const auto &[email, rate] : addresses)
        rows.push_back({email, rate, QString()});
    seedClassed(rows);
}

void ExportFixture::seedClassed(const QVector<ClassedAddress> &addresses)
{
    // All rows go in through one transaction and in the given order, so rowid order matches the
    // vector and storedAddresses returns them in that order.
    inTransaction(DisplayConnection().ConnBounce, [&] {
        for (const ClassedAddress &row : addresses)
            insertRow(DisplayConnection().ConnBounce, QStringLiteral("tblAddresses"),
                      {{QStringLiteral("AccountName"), QStringLiteral("Bounces")},
                       {QStringLiteral("Email"), row.email},
                       {QStringLiteral("Domain"), row.email.mid(row.email.indexOf(QLatin1Char('.')))},
                       {QStringLiteral("Rate"), row.rate},
                       {QStringLiteral("BounceClass"),
                        row.bounceClass.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : row.bounceClass}});
    });
}

QStringList ExportFixture::seedMany(int count)
{
    QVector<std::pair<QString, int>> rows;
    QStringList addresses;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        addresses << QStringLiteral("address%1@example.org").arg(i, 6, 10, QLatin1Char('0'));
        rows.push_back({addresses.last(), 1});
    }
    seed(rows);
    return addresses;
}

QStringList ExportFixture::storedAddresses() const
{
    // Rows are ordered by rowid, which is insertion order, so tests can compare against the order
    // they seeded.
    const Snapshot rows = selectSnapshot(DisplayConnection().ConnBounce,
                                        QStringLiteral("Select Email from tblAddresses order by rowid"));
    QStringList addresses;
    for (int r = 0; r < rows.rowCount(); ++r)
        addresses << rows.value(r, 0).toString();
    return addresses;
}

void ExportFixture::addAddressAsCheck(const QString &address)
{
    // A second connection, opened through the account's data-source file, adds the row outside the
    // display connection the export uses. It stores only AccountName, Email and a Rate of 9.
    QSqlDatabase check = openFileDataSource(fileDsnConnectionString(folder.file(QStringLiteral("DSN1.dsn"))),
                                            QStringLiteral("admin"), InstallSettings::databasePassword());
    insertRow(check, QStringLiteral("tblAddresses"),
              {{QStringLiteral("AccountName"), QStringLiteral("Bounces")},
               {QStringLiteral("Email"), address},
               {QStringLiteral("Rate"), 9}});
    closeDatabase(check);
}

QString ExportFixture::target(const QString &name) const
{
    // With no name the folder itself is returned, which tests use for listing files and as the
    // location text.
    return name.isEmpty() ? targetDir.path() : targetDir.filePath(name);
}

// Only option and recurrence are set here; medium, asText and the other choices must already be on
// frame.choices.
void ExportFixture::exportWith(int option, qint16 recurrence)
{
    frame.choices.option = option;
    frame.choices.recurrence = recurrence;
    controller.exportAddresses();
}

QStringList crlfLines(const QString &path, int *bareLineFeeds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<cannot read ") + path + QLatin1Char('>')};
    const QByteArray bytes = file.readAll();
    if (bareLineFeeds)
        *bareLineFeeds = int(bytes.count('\n') - bytes.count("\r\n"));
    QStringList lines = QString::fromLocal8Bit(bytes).split(QStringLiteral("\r\n"));
    // A file ending in CR LF leaves an empty last piece, which is dropped. Otherwise a marker line
    // is added, so a missing final line end shows up in comparisons. An empty file splits into one
    // empty piece and yields an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    else
        lines << QStringLiteral("<last line without CR LF>");
    return lines;
}

/*
 * Checks the export end to end on an ExportFixture. It covers which rows each option exports and
 * deletes, and the boxes shown through the scripted seam. It also covers the names, split, line
 * ends and modes of text files, a new database and its data-source file, appending to a user's
 * database, and the wait for a running check. Each test builds its own fixture, seeds
 * tblAddresses, sets frame.choices and runs exportWith. It then checks the target folder, the
 * stored rows and seam.shown or seam.texts. Questions are answered by answers enqueued on the seam
 * beforehand.
 */
#include "tests/export/ExportFixture.h"

#include "data/AccountDatabaseAccess.h"
#include "tests/admin/AccountFiles.h"
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "export/ExistingDatabaseWriter.h"
#include "data/InstallSettings.h"
#include "data/Query.h"
#include "export/TextFileWriter.h"
#include "tests/export/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// These are the exact closing texts of a failed and a successful export; the tests match them at
// the end of a box.
const QString kFailed = QStringLiteral("Error occured during export!");
const QString kSucceeded = QStringLiteral("Export Successful!");

using Rows = QVector<std::pair<QString, int>>;

// One export shows one box: the texts it holds, in order, separated by blank lines.
QString oneBox(const QStringList &parts)
{
    // For example {"A", "B"} gives "A\r\rB"; two CRs make the blank line between texts of one box.
    return parts.join(QStringLiteral("\r\r"));
}

// Whether the box's last text is `part`.
bool endsWithPart(const QString &box, const QString &part)
{
    // The part must be the whole box or follow a "\r\r" separator, so a longer text that merely
    // ends in the same words does not match.
    return box == part || box.endsWith(QStringLiteral("\r\r") + part);
}

// The addresses of the text file export, header line taken off.
QStringList exportedToFile(const ExportFixture &fixture)
{
    // The header is taken off only if present, so an export without it shows up as a mismatch in
    // the compared addresses.
    QStringList lines = crlfLines(fixture.target(QStringLiteral("Emails-") + ExportFixture::kStamp + QStringLiteral(".txt")));
    if (lines.value(0) == QLatin1String("Email Addresses"))
        lines.removeFirst();
    return lines;
}

// Exports to a text file with `option`; compares the exported addresses, sorted (their order
// is the database's, which an index may decide), and the rows left.
void compareFileExport(ExportFixture &fixture, int option, qint16 recurrence, const QStringList &sortedExported,
                       const QStringList &remaining)
{
    // The medium is set here, so callers only choose option and recurrence; the result must also
    // end in the success text.
    fixture.frame.choices.medium = ExportMedium::TextFiles;
    fixture.exportWith(option, recurrence);
    QStringList written = exportedToFile(fixture);
    written.sort();
    QCOMPARE(written, sortedExported);
    QCOMPARE(fixture.storedAddresses(), remaining);
    QVERIFY(endsWithPart(fixture.seam.texts().last(), kSucceeded));
}

// "name mode" of each file, the mode in octal ("Emails.dsn 600").
QStringList modesOf(const QStringList &paths)
{
    QStringList modes;
    for (const QString &path : paths) {
        struct stat status {};
        // The mask 07777 keeps the permission and special bits; a failed stat gives −1, so a
        // missing file shows up in the compared list.
        const int mode = ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
        modes << QFileInfo(path).fileName() + QLatin1Char(' ') + QString::number(mode, 8);
    }
    return modes;
}

// The files an export left in the target folder, and the data-source file of a new database.
QStringList exportedFiles(const ExportFixture &fixture)
{
    QStringList paths;
    // The files are listed by name, and Emails.dsn is appended last because a new database's
    // data-source file is written to the program folder, not the target.
    for (const QString &name : QDir(fixture.target()).entryList(QDir::Files, QDir::Name))
        paths << fixture.target(name);
    const QString dsn = fixture.folder.file(QStringLiteral("Emails.dsn"));
    if (QFile::exists(dsn))
        paths << dsn;
    return paths;
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    // Which rows go, and which stay, for each export option.
    void optionsSelectAndDelete_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("recurrence");
        QTest::addColumn<QStringList>("exported");
        QTest::addColumn<QStringList>("remaining");
        const QStringList all{"one@a.example", "three@b.example", "five@c.example", "two@d.example"};
        // Option 0 exports all and keeps them, 1 exports all and deletes, 2 and 3 do the same for
        // rows whose Rate is at least the recurrence, and −1 acts like 0.
        QTest::newRow("all, keep") << 0 << 5 << all << all;
        QTest::newRow("all, delete") << 1 << 5 << all << QStringList();
        // With recurrence 3, only three@b (3) and five@c (5) reach it; one@a (1) and two@d (2)
        // stay in every case.
        QTest::newRow("recurrence 3, keep") << 2 << 3 << QStringList{"three@b.example", "five@c.example"} << all;
        QTest::newRow("recurrence 3, delete") << 3 << 3 << QStringList{"three@b.example", "five@c.example"}
                                              << QStringList{"one@a.example", "two@d.example"};
        QTest::newRow("no option counts as all, keep") << -1 << 5 << all << all;
    }

    void optionsSelectAndDelete()
    {
        QFETCH(int, option);
        QFETCH(int, recurrence);
        QFETCH(QStringList, exported);
        QFETCH(QStringList, remaining);
        ExportFixture fixture;
        fixture.seed({{"one@a.example", 1}, {"three@b.example", 3}, {"five@c.example", 5}, {"two@d.example", 2}});
        fixture.frame.choices.medium = ExportMedium::TextFiles;
        fixture.exportWith(option, qint16(recurrence));

        // Here the file is compared unsorted: without classes the text file keeps the seeded row
        // order.
        QCOMPARE(exportedToFile(fixture), exported);
        QCOMPARE(fixture.storedAddresses(), remaining);
        QVERIFY(endsWithPart(fixture.seam.texts().last(), kSucceeded));
        // The export disables the controls once and enables them once afterwards, with no other
        // changes.
        QCOMPARE(fixture.frame.enabledChanges, (QList<bool>{false, true}));
        QVERIFY(!fixture.controller.ExportRunning());
    }

    // The options by class, with the class of each address's latest bounce (none: stored by an
    // earlier version). The frame's live count counts the same rows.
    void classOptionsSelectAndDelete_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("recurrence");
        QTest::addColumn<QStringList>("exported");
        QTest::addColumn<QStringList>("remaining");
        const QStringList all{"hard1@a.example",   "soft7@b.example",    "old9@c.example",       "policy2@d.example",
                              "hard6@e.example",   "unknown5@f.example", "complaint1@g.example", "old1@h.example"};
        const QStringList permanent{"hard1@a.example", "hard6@e.example"};
        // Option 6 takes permanent rows or Rate at least 5: hard1, hard6, and soft7 (7), old9 (9)
        // and unknown5 (5) by rate.
        const QStringList permanentOr5{"hard1@a.example", "soft7@b.example", "old9@c.example", "hard6@e.example",
                                       "unknown5@f.example"};
        QTest::newRow("permanent, keep") << 4 << 5 << permanent << all;
        QTest::newRow("permanent, delete")
            << 5 << 5 << permanent
            << QStringList{"soft7@b.example", "old9@c.example", "policy2@d.example", "unknown5@f.example",
                           "complaint1@g.example", "old1@h.example"};
        QTest::newRow("permanent or 5, keep") << 6 << 5 << permanentOr5 << all;
        QTest::newRow("permanent or 5, delete")
            << 7 << 5 << permanentOr5 << QStringList{"policy2@d.example", "complaint1@g.example", "old1@h.example"};
        // With recurrence 8, the rate picks only old9 (9), so the union is hard1, old9, hard6.
        QTest::newRow("permanent or 8, delete")
            << 7 << 8 << QStringList{"hard1@a.example", "old9@c.example", "hard6@e.example"}
            << QStringList{"soft7@b.example", "policy2@d.example", "unknown5@f.example", "complaint1@g.example",
                           "old1@h.example"};
        // Every Rate is at least 1, so the union with recurrence 1 is every row.
        QTest::newRow("permanent or 1 is all") << 6 << 1 << all << all;
        // Option 3 ignores classes: the rates 7, 9, 6 and 5 reach 5, while hard1 stays despite
        // being permanent.
        QTest::newRow("recurrence 5 takes every class, delete")
            << 3 << 5 << QStringList{"soft7@b.example", "old9@c.example", "hard6@e.example", "unknown5@f.example"}
            << QStringList{"hard1@a.example", "policy2@d.example", "complaint1@g.example", "old1@h.example"};
    }

    void classOptionsSelectAndDelete()
    {
        QFETCH(int, option);
        QFETCH(int, recurrence);
        QFETCH(QStringList, exported);
        QFETCH(QStringList, remaining);
        ExportFixture fixture;
        fixture.seedClassed({{"hard1@a.example", 1, "hard"},
                             {"soft7@b.example", 7, "soft"},
                             {"old9@c.example", 9, ""},
                             {"policy2@d.example", 2, "policy"},
                             {"hard6@e.example", 6, "hard"},
                             {"unknown5@f.example", 5, "unknown"},
                             {"complaint1@g.example", 1, "complaint"},
                             {"old1@h.example", 1, ""}});
        // The count that would feed the frame's live figure must equal the number of rows the
        // export then writes, for the same rule and recurrence.
        QCOMPARE(BouncedAddressStore::countForExport(DisplayConnection().ConnBounce, exportRuleOf(option),
                                                     qint16(recurrence)),
                 exported.size());
        // compareFileExport compares sorted lists, because with classes the order of the exported
        // rows is not fixed.
        exported.sort();
        compareFileExport(fixture, option, qint16(recurrence), exported, remaining);
    }

    // A database of the version before the classes: upgraded as a screen opens it, or read as it
    // is while its upgrade cannot run. Its rows have no class, so none is permanent.
    void earlierVersionsDatabase_data()
    {
        QTest::addColumn<bool>("upgraded");
        QTest::addColumn<int>("option");
        QTest::addColumn<QStringList>("exported");
        QTest::addColumn<QStringList>("remaining");
        const QStringList all{"a@a.example", "b@b.example", "c@c.example"};
        for (bool upgraded : {true, false}) {
            const QByteArray name = upgraded ? "upgraded, " : "not upgraded, ";
            QTest::newRow(name + "all, delete") << upgraded << 1 << all << QStringList();
            QTest::newRow(name + "recurrence 3, delete")
                << upgraded << 3 << QStringList{"b@b.example", "c@c.example"} << QStringList{"a@a.example"};
            QTest::newRow(name + "permanent or 3, delete")
                << upgraded << 7 << QStringList{"b@b.example", "c@c.example"} << QStringList{"a@a.example"};
        }
    }

    void earlierVersionsDatabase()
    {
        QFETCH(bool, upgraded);
        QFETCH(int, option);
        QFETCH(QStringList, exported);
        QFETCH(QStringList, remaining);
        ExportFixture fixture;
        const QSqlDatabase db = DisplayConnection().ConnBounce;
        // The table is built without a BounceClass column; upgrade adds the column, and the check
        // below proves which of the two the test runs on.
        makeEarlierVersionAddresses(db, QStringLiteral("Bounces"),
                                    {{"a@a.example", 1}, {"b@b.example", 6}, {"c@c.example", 3}});
        if (upgraded)
            AccountDatabaseAccess::upgrade(db);
        QCOMPARE(addressColumns(db).contains(QStringLiteral("BounceClass")), upgraded);
        // Without classes nothing is permanent, whether the column is missing or full of Nulls.
        QCOMPARE(BouncedAddressStore::countForExport(db, BouncedAddressStore::ExportRule::Permanent, 3), 0);
        QCOMPARE(BouncedAddressStore::countForExport(db, exportRuleOf(option), 3), exported.size());
        // Option 7 with recurrence 3 therefore picks the same rows as option 3: b (6) and c (3).
        compareFileExport(fixture, option, 3, exported, remaining);
    }

    // The live count of the frame: addresses that bounced at least N times.
    void recurrenceCount_data()
    {
        QTest::addColumn<int>("recurrence");
        QTest::addColumn<int>("count");
        // The seeded rates are 1, 3, 5 and 2: at least 1 is four rows, at least 3 is two, at least
        // 5 is one, and 999 none.
        QTest::newRow("1") << 1 << 4;
        QTest::newRow("3") << 3 << 2;
        QTest::newRow("5") << 5 << 1;
        QTest::newRow("999") << 999 << 0;
    }

    void recurrenceCount()
    {
        QFETCH(int, recurrence);
        QFETCH(int, count);
        ExportFixture fixture;
        fixture.seed({{"one@a.example", 1}, {"three@b.example", 3}, {"five@c.example", 5}, {"two@d.example", 2}});
        QCOMPARE(BouncedAddressStore::countForExport(DisplayConnection().ConnBounce,
                                                     BouncedAddressStore::ExportRule::RateAtLeast, qint16(recurrence)),
                 count);
    }

    // A check that stores an address while the export writes keeps it: only the exported
    // rows are deleted.
    void addressAddedDuringExportStays()
    {
        ExportFixture fixture;
        fixture.seed({{"old@a.example", 4}, {"older@b.example", 7}});
        fixture.frame.choices.medium = ExportMedium::TextFiles;
        // The queued call runs only when events are next processed, which the test expects to
        // happen while the export is running. The new row, with Rate 9, would fit option 1, yet it
        // must stay.
        QMetaObject::invokeMethod(qApp, [&] { fixture.addAddressAsCheck(QStringLiteral("new@c.example")); },
                                  Qt::QueuedConnection);
        fixture.exportWith(1);
        QCOMPARE(exportedToFile(fixture), (QStringList{"old@a.example", "older@b.example"}));
        QCOMPARE(fixture.storedAddresses(), QStringList{"new@c.example"});
    }

    // A writer that fails leaves every address where it was, whichever option deletes.
    void failedWriterDeletesNothing_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("medium");
        QTest::addColumn<QString>("fault");
        // Options 1 and 3 are the two that delete; with the seeded rates 5, 6 and 1, option 3 at
        // recurrence 5 would pick two rows.
        for (int option : {1, 3}) {
            const QByteArray o = QByteArray::number(option);
            QTest::newRow("option " + o + ", files: location is a file")
                << option << int(ExportMedium::TextFiles) << "file as folder";
            QTest::newRow("option " + o + ", new database: template missing")
                << option << int(ExportMedium::NewDatabase) << "no template";
            QTest::newRow("option " + o + ", existing database: numeric column")
                << option << int(ExportMedium::ExistingDatabase) << "numeric column";
            QTest::newRow("option " + o + ", server: not connected")
                << option << int(ExportMedium::ServerDatabase) << "not connected";
        }
    }

    void failedWriterDeletesNothing()
    {
        QFETCH(int, option);
        QFETCH(int, medium);
        QFETCH(QString, fault);
        ExportFixture fixture;
        fixture.seed({{"a@a.example", 5}, {"b@b.example", 6}, {"c@c.example", 1}});
        ExportChoices &choices = fixture.frame.choices;
        choices.medium = ExportMedium(medium);
        if (fault == QLatin1String("file as folder")) {
            QFile file(fixture.target(QStringLiteral("plainfile")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The location names an existing plain file, so the writer has no folder to create
            // files in.
            choices.location = file.fileName();
        } else if (fault == QLatin1String("no template")) {
            // Removing the template from the program folder leaves the new-database writer nothing
            // to copy.
            QVERIFY(QFile::remove(fixture.folder.file(QStringLiteral("Email.mdb"))));
        } else if (fault == QLatin1String("numeric column")) {
            const QString path = fixture.target(QStringLiteral("user.db"));
            createUserDatabase(path);
            // choices.existing holds the database path, an empty second value, the table and an
            // integer field that the writer refuses.
            choices.existing = {path, QString(), QStringLiteral("contacts"), QStringLiteral("visits")};
        }
        const QStringList before = fixture.storedAddresses();
        fixture.exportWith(option, 5);

        // The "not connected" case needs no set-up, because the server medium has no connection in
        // the fixture.
        QCOMPARE(fixture.storedAddresses(), before);
        // One box, ending in the failure, with the error icon of its gravest text.
        QCOMPARE(fixture.seam.shown.size(), 1);
        const ScriptedMessageSeam::Shown last = fixture.seam.shown.last();
        QVERIFY(endsWithPart(last.text, kFailed));
        QCOMPARE(last.icon, MsgIcon::Critical);
        QVERIFY(!fixture.seam.texts().contains(kSucceeded));
        // Controls are enabled again after a failure, so the user can retry.
        QVERIFY(fixture.frame.controlsEnabled);
    }

    // The file is written, the delete refused (a full disk, here a trigger): the box says the
    // export was written and nothing deleted, with the error, and never that it succeeded.
    void refusedDeleteSaysWrittenNotDeleted()
    {
        ExportFixture fixture;
        fixture.seed({{"a@a.example", 5}, {"b@b.example", 6}});
        fixture.frame.choices.medium = ExportMedium::TextFiles;
        // The trigger aborts every delete on tblAddresses with the message 'disk full', standing
        // in for a delete the database refuses after the file is already written.
        executeStatement(DisplayConnection().ConnBounce,
                         QStringLiteral("Create Trigger refuse Before Delete On tblAddresses Begin "
                                        "Select Raise(Abort, 'disk full'); End"));
        fixture.exportWith(1);

        QCOMPARE(fixture.storedAddresses(), (QStringList{"a@a.example", "b@b.example"}));
        // The one file in the target shows the writing itself succeeded before the delete was
        // refused.
        QCOMPARE(QDir(fixture.target()).entryList(QDir::Files).size(), 1);
        QCOMPARE(fixture.seam.shown.size(), 1);
        const QString told = fixture.seam.shown.last().text;
        QVERIFY2(told.contains(QStringLiteral("disk full")), qPrintable(told));
        QVERIFY2(endsWithPart(told, QStringLiteral("The export was written, but the exported addresses were not deleted.")),
                 qPrintable(told));
        QVERIFY(!told.contains(kSucceeded));
        QCOMPARE(fixture.seam.shown.last().icon, MsgIcon::Critical);
    }

    void emptySelection_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<Rows>("rows");
        for (int option = 0; option < 4; ++option)
            QTest::addRow("no addresses, option %d", option) << option << Rows();
        QTest::newRow("none bounced 5 times, option 3") << 3 << Rows{{"x@a.example", 4}, {"y@b.example", 1}};
        // Rate 9 with a Null class is not permanent, so option 5 finds nothing.
        QTest::newRow("none permanent, option 5") << 5 << Rows{{"x@a.example", 9}};
        // Rate 4 with no class fits neither half of option 7 at recurrence 5.
        QTest::newRow("none permanent nor bounced 5 times, option 7") << 7 << Rows{{"x@a.example", 4}};
    }

    void emptySelection()
    {
        QFETCH(int, option);
        QFETCH(Rows, rows);
        ExportFixture fixture;
        fixture.seed(rows);
        fixture.frame.choices.medium = ExportMedium::NewDatabase;
        fixture.exportWith(option, 5);
        // The empty selection gives exactly one box, with an Information icon.
        QCOMPARE(fixture.seam.texts(), QStringList{"No emails found with your currect export selection!"});
        QCOMPARE(fixture.seam.shown.first().icon, MsgIcon::Information);
        QCOMPARE(fixture.storedAddresses().size(), rows.size());
        // An empty target shows nothing was created for the new database before the selection was
        // found empty.
        QVERIFY(QDir(fixture.target()).isEmpty());
        QVERIFY(fixture.frame.controlsEnabled);
    }

    void locationMessages_data()
    {
        QTest::addColumn<int>("medium");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("message");
        for (int medium : {int(ExportMedium::TextFiles), int(ExportMedium::NewDatabase)}) {
            const QByteArray m = medium == int(ExportMedium::TextFiles) ? "files: " : "new database: ";
            QTest::newRow(m + "empty") << medium << "" << "Please select a location!";
            // Blanks alone are not treated as an empty location; they get the invalid-directory
            // message.
            QTest::newRow(m + "blanks only") << medium << "   " << "Please select a valid directory!";
            QTest::newRow(m + "missing") << medium << "<target>/missing" << "Please select a valid directory!";
            QTest::newRow(m + "file with extension") << medium << "<target>/list.txt" << "Please select only a directory!";
            // An existing folder whose name holds a full stop is refused like a file name, so any
            // dot in the name gets this message.
            QTest::newRow(m + "folder with a full stop") << medium << "<target>/v1.2" << "Please select only a directory!";
        }
    }

    void locationMessages()
    {
        QFETCH(int, medium);
        QFETCH(QString, location);
        QFETCH(QString, message);
        ExportFixture fixture;
        fixture.seed({{"kept@a.example", 9}});
        // Both named entries are created before the check so that "list.txt" and "v1.2" exist, as
        // a file and as a folder.
        QDir(fixture.target()).mkdir(QStringLiteral("v1.2"));
        QFile(fixture.target(QStringLiteral("list.txt"))).open(QIODevice::WriteOnly);
        location.replace(QStringLiteral("<target>"), fixture.target());
        ExportChoices &choices = fixture.frame.choices;
        choices.medium = ExportMedium(medium);
        (choices.medium == ExportMedium::TextFiles ? choices.location : choices.createAccessLocation) = location;

        // ValidateLocation alone must give the same message the export then shows.
        QCOMPARE(ValidateLocation(location), message);
        fixture.exportWith(1);
        QCOMPARE(fixture.seam.texts(), QStringList{message});
        // The message box has no icon, and the focus goes to the box that holds the refused
        // location.
        QCOMPARE(fixture.seam.shown.first().icon, MsgIcon::None);
        QCOMPARE(fixture.frame.focused, choices.medium == ExportMedium::TextFiles ? LocationBox::Location
                                                                                  : LocationBox::CreateAccessLocation);
        // Rate 9 would be exported by option 1, so the kept row shows the export stopped before
        // selecting.
        QCOMPARE(fixture.storedAddresses(), QStringList{"kept@a.example"});
        QVERIFY(fixture.frame.controlsEnabled);
    }

    void locationAccepted()
    {
        ExportFixture fixture;
        QCOMPARE(ValidateLocation(fixture.target()), QStringLiteral("OK"));
        // Surrounding blanks and a trailing "/  " are accepted, so the location is trimmed before
        // it is checked.
        QCOMPARE(ValidateLocation(QStringLiteral("  ") + fixture.target() + QStringLiteral("/  ")), QStringLiteral("OK"));
        fixture.frame.choices.medium = ExportMedium::ServerDatabase;
        // The server medium ignores the location, so an empty one still passes the control check.
        fixture.frame.choices.location.clear();
        QCOMPARE(ValidateExportControls(fixture.frame.choices).message, QStringLiteral("OK"));
    }

    void timeStamp_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("stamp");
        // The stamp is the date as yyyyMMdd followed by the seconds since midnight, unpadded:
        // 12:34:56 gives 12·3600 + 34·60 + 56 = 45296.
        QTest::newRow("noon") << QDateTime(QDate(2024, 1, 5), QTime(12, 34, 56)) << "2024010545296";
        // At 00:00:07 the seconds part is just "7", so stamps vary in length.
        QTest::newRow("just after midnight") << QDateTime(QDate(2024, 1, 5), QTime(0, 0, 7)) << "202401057";
        // The milliseconds are dropped: 23:59:59.999 gives 86399.
        QTest::newRow("last second") << QDateTime(QDate(2031, 12, 31), QTime(23, 59, 59, 999)) << "2031123186399";
    }

    void timeStamp()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, stamp);
        QCOMPARE(GetCurrentTimeStamp(time), stamp);
    }

    // Names, header, counts and line ends of the files for the sizes around 40000.
    void textFiles_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("asText");
        QTest::addColumn<QList<int>>("perFile");
        QTest::newRow("1 address") << 1 << true << QList<int>{1};
        QTest::newRow("1 address, CSV") << 1 << false << QList<int>{1};
        QTest::newRow("40000 addresses") << 40000 << true << QList<int>{40000};
        QTest::newRow("40001 addresses") << 40001 << true << QList<int>{40000, 1};
        // A file holds at most 40000 addresses: 100000 splits into 40000, 40000 and 20000.
        QTest::newRow("100000 addresses, CSV") << 100000 << false << QList<int>{40000, 40000, 20000};
    }

    void textFiles()
    {
        QFETCH(int, count);
        QFETCH(bool, asText);
        QFETCH(QList<int>, perFile);
        ExportFixture fixture;
        const QStringList addresses = fixture.seedMany(count);
        fixture.frame.choices.medium = ExportMedium::TextFiles;
        fixture.frame.choices.asText = asText;
        fixture.exportWith(0);

        const QString extension = asText ? QStringLiteral(".txt") : QStringLiteral(".csv");
        QStringList names;
        QStringList written;
        for (int k = 0; k < perFile.size(); ++k) {
            // Continuation files add "-1", "-2" and so on before the extension, and the first file
            // has no suffix.
            names << QStringLiteral("Emails-") + ExportFixture::kStamp
                    + (k ? QLatin1Char('-') + QString::number(k) : QString()) + extension;
            int bare = -1;
            QStringList lines = crlfLines(fixture.target(names.last()), &bare);
            // A count of 0 means every line end in the file is CR LF; −1 would mean the file was
            // never read.
            QCOMPARE(bare, 0);
            // Only the first file carries the header line.
            if (k == 0)
                QCOMPARE(lines.takeFirst(), QStringLiteral("Email Addresses"));
            QCOMPARE(lines.size(), perFile[k]);
            written << lines;
        }
        QStringList expected = names;
        expected.sort();
        // The folder must hold exactly these files, with no temporary or partial leftovers.
        QCOMPARE(QDir(fixture.target()).entryList(QDir::Files, QDir::Name), expected);
        // The concatenated files hold every address once, in seeded order.
        QCOMPARE(written, addresses);

        QCOMPARE(fixture.seam.texts().size(), 1);
        QVERIFY(endsWithPart(fixture.seam.texts().value(0), kSucceeded));
        // chopped removes the success text and the two CRs before it, leaving the writer's report.
        const QString report = fixture.seam.texts().value(0).chopped(kSucceeded.size() + 2);
        if (perFile.size() == 1) {
            // One file is reported by its name and folder, several by a count, one name per line,
            // and the location.
            QCOMPARE(report, QStringLiteral("Successfully created file ") + names.first()
                                 + QStringLiteral("\r in ") + fixture.target());
        } else {
            QCOMPARE(report, QStringLiteral("Created following %1 Files \r").arg(names.size())
                                 + names.join(QLatin1Char('\r')) + QStringLiteral("\r\rLocation : ")
                                 + fixture.target());
        }
        // Option 0 keeps rows, so all seeded addresses are still stored.
        QCOMPARE(fixture.storedAddresses().size(), count);
    }

    // The same second, the same folder: the first file is only replaced when the user says so;
    // a continuation file is replaced without a question.
    void overwriteQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(MsgAnswer::No);
        QTest::newRow("yes") << int(MsgAnswer::Yes);
    }

    void overwriteQuestion()
    {
        QFETCH(int, answer);
        ExportFixture fixture;
        // 40001 addresses make the writer produce both the first file and the "-1" continuation.
        fixture.seedMany(40001);
        fixture.frame.choices.medium = ExportMedium::TextFiles;
        const QString first = fixture.target(QStringLiteral("Emails-") + ExportFixture::kStamp + QStringLiteral(".txt"));
        const QString second = fixture.target(QStringLiteral("Emails-") + ExportFixture::kStamp + QStringLiteral("-1.txt"));
        for (const QString &path : {first, second}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("an older export\r\n");
        }
        fixture.seam.answers.enqueue(MsgAnswer(answer));
        fixture.exportWith(1);

        const ScriptedMessageSeam::Shown question = fixture.seam.shown.first();
        QCOMPARE(question.text, QStringLiteral("Do you want to overwrite the file: ") + first);
        QCOMPARE(question.buttons, MsgButtons::YesNo);
        QCOMPARE(question.icon, MsgIcon::None);
        // The question defaults to No and has no icon.
        QCOMPARE(question.defaultAnswer, MsgAnswer::No);
        if (MsgAnswer(answer) == MsgAnswer::No) {
            // No is the user's choice, not a failure: one hint after the question, no error.
            QCOMPARE(fixture.seam.texts().mid(1),
                     QStringList{"File Names are created with timestamps\rChoose a different directory for better performance!"});
            QCOMPARE(fixture.seam.shown[1].icon, MsgIcon::Information);
            // No leaves both older files untouched, the continuation included, and nothing is
            // deleted.
            QCOMPARE(crlfLines(first), QStringList{"an older export"});
            QCOMPARE(crlfLines(second), QStringList{"an older export"});
            QCOMPARE(fixture.storedAddresses().size(), 40001);
        } else {
            // Yes replaces both files: the first holds the header and 40000 addresses, and the
            // continuation holds only index 40000. Only one answer was queued, so the continuation
            // was replaced without a second question.
            QCOMPARE(crlfLines(first).size(), 40001);
            QCOMPARE(crlfLines(second), QStringList{"address040000@example.org"});
            QVERIFY(endsWithPart(fixture.seam.texts().last(), kSucceeded));
            QVERIFY(fixture.storedAddresses().isEmpty());
        }
    }

    // What an export writes is for its user alone (0600), even under a umask that lets every
    // bit through, and a file it replaces does not hand its wider mode on.
    void exportedFilesAreOwnerOnly_data()
    {
        QTest::addColumn<int>("medium");
        QTest::addColumn<bool>("asText");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("files");
        const QString text = QStringLiteral("Emails-") + ExportFixture::kStamp;
        QTest::newRow("text file") << int(ExportMedium::TextFiles) << true << 1 << QStringList{text + ".txt"};
        QTest::newRow("CSV files") << int(ExportMedium::TextFiles) << false << 40001
                                   << QStringList{text + "-1.csv", text + ".csv"};
        QTest::newRow("new database") << int(ExportMedium::NewDatabase) << true << 1
                                      << QStringList{QStringLiteral("Emails") + ExportFixture::kStamp + ".sqlite",
                                                     "Emails.dsn"};
    }

    void exportedFilesAreOwnerOnly()
    {
        QFETCH(int, medium);
        QFETCH(bool, asText);
        QFETCH(int, count);
        QFETCH(QStringList, files);
        ExportFixture fixture;
        fixture.seedMany(count);
        fixture.frame.choices.medium = ExportMedium(medium);
        fixture.frame.choices.asText = asText;
        // With umask 0, any narrower mode must come from the export itself; the old mask is
        // restored straight after the export.
        const mode_t saved = ::umask(0);
        fixture.exportWith(0);
        ::umask(saved);

        QVERIFY(endsWithPart(fixture.seam.texts().last(), kSucceeded));
        QStringList expected;
        for (const QString &name : files)
            expected << name + QStringLiteral(" 600");
        QCOMPARE(modesOf(exportedFiles(fixture)), expected);
    }

    void replacedTextFileBecomesOwnerOnly()
    {
        ExportFixture fixture;
        fixture.seedMany(1);
        fixture.frame.choices.medium = ExportMedium::TextFiles;
        const QString file = fixture.target(QStringLiteral("Emails-") + ExportFixture::kStamp + QStringLiteral(".txt"));
        {
            QFile older(file);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("an older export\r\n");
        }
        // The older file is widened to 0644 before the export, so the check below shows the
        // replacement does not keep that mode.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        // Yes answers the overwrite question about the existing first file.
        fixture.seam.answers.enqueue(MsgAnswer::Yes);
        fixture.exportWith(0);

        QVERIFY(endsWithPart(fixture.seam.texts().last(), kSucceeded));
        // The replaced file holds two lines: the header and the one address.
        QCOMPARE(crlfLines(file).size(), 2);
        QCOMPARE(modesOf({file}), QStringList{QFileInfo(file).fileName() + QStringLiteral(" 600")});
    }

    // A file that cannot be written completely is not left under its name: a missing folder,
    // and a disk that fills up in the middle of the file (a file size limit).
    void fileNotWrittenCompletely_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("sizeLimit");
        QTest::newRow("missing folder") << "gone" << 0;
        QTest::newRow("disk full midway") << "" << 2000;
    }

    void fileNotWrittenCompletely()
    {
        QFETCH(QString, folder);
        QFETCH(int, sizeLimit);
        ExportFixture fixture;
        // The writer is used directly, without the controller. An empty folder name targets the
        // target folder itself, and "gone" a folder that does not exist.
        TextFileWriter writer(fixture.target(folder), true);
        writer.setClock(&ExportFixture::fixedTime);
        ExportSelection selection;
        for (int i = 0; i < 200; ++i)
            selection.rows.push_back({QStringLiteral("address%1@example.org").arg(i), 1, i + 1});

        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default, exceeding RLIMIT_FSIZE sends SIGXFSZ, which ends the process; ignoring it
        // makes the write fail with an error instead.
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        if (sizeLimit) {
            // Only the soft limit is lowered; keeping the hard limit lets the saved value be
            // restored.
            const rlimit limited{rlim_t(sizeLimit), saved.rlim_max};
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        const bool written = writer.WriteEmailsIntoTextFiles(selection);
        // The limit and the handler are restored before any check, so a failing check cannot leave
        // them set for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);

        QVERIFY(!written);
        QCOMPARE(fixture.seam.shown.first().kind, MsgKind::RuntimeError);
        QVERIFY(fixture.seam.texts().first().contains(QStringLiteral("Error in Writing File")));
        QCOMPARE(fixture.seam.texts().last(), QStringLiteral("Error occured while writing  file!"));
        // No file is left in the target: in both cases, the partly written one is removed.
        QCOMPARE(QDir(fixture.target()).entryList(QDir::Files), QStringList());
    }

    // A new database (named .sqlite, for the tools that open it) with the addresses in selection
    // order, and Emails.dsn pointing at it.
    void newDatabase()
    {
        ExportFixture fixture;
        fixture.seed({{"zeta@z.example", 2}, {" padded@a.example ", 1}, {"alpha@b.example", 7}});
        // A file with the export's name already exists, and it is replaced without a question: the
        // only text shown is the success.
        const QString stale = fixture.target(QStringLiteral("Emails") + ExportFixture::kStamp + QStringLiteral(".sqlite"));
        {
            QFile file(stale);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("an older export of the same second");
        }
        fixture.frame.choices.medium = ExportMedium::NewDatabase;
        fixture.exportWith(0);

        QCOMPARE(fixture.seam.texts(), QStringList{kSucceeded});
        QCOMPARE(userDatabaseRows(stale, QStringLiteral("SELECT Email FROM tblEmailAddresses ORDER BY rowid")),
                 (QStringList{"zeta@z.example", " padded@a.example ", "alpha@b.example"}));
        const QStringList dsn = crlfLines(fixture.folder.file(QStringLiteral("Emails.dsn")));
        // The data-source file is checked by position: 13 lines, with driver, user and default
        // folder at fixed places and DBQ naming the new file last.
        QCOMPARE(dsn.size(), 13);
        QCOMPARE(dsn.first(), QStringLiteral("[ODBC]"));
        QCOMPARE(dsn.value(1), QStringLiteral("DRIVER=") + InstallSettings::fileDatabaseDriver());
        QCOMPARE(dsn.value(2), QStringLiteral("UID=admin"));
        QCOMPARE(dsn.value(11), QStringLiteral("DefaultDir=") + fixture.folder.path());
        QCOMPARE(dsn.last(), QStringLiteral("DBQ=") + stale);
        // The database password must not be written into the data-source file.
        QVERIFY(!dsn.join(QLatin1Char('\n')).contains(InstallSettings::databasePassword()));
        // The export connection is closed once the new database is written.
        QVERIFY(!fixture.controller.ExportConnection.isOpen());
    }

    void newDatabaseWithoutTemplate()
    {
        ExportFixture fixture;
        fixture.seed({{"a@a.example", 1}});
        QVERIFY(QFile::remove(fixture.folder.file(QStringLiteral("Email.mdb"))));
        fixture.frame.choices.medium = ExportMedium::NewDatabase;
        fixture.exportWith(0);
        QCOMPARE(fixture.seam.texts(),
                 QStringList{oneBox({"Files missing in the application installation\rPlease reinstall the program or contact for Customer Help!",
                                     kFailed})});
        QCOMPARE(fixture.seam.shown.first().icon, MsgIcon::Critical);
        // Without the template, neither the data-source file nor any file in the target is
        // created.
        QVERIFY(!QFile::exists(fixture.folder.file(QStringLiteral("Emails.dsn"))));
        QVERIFY(QDir(fixture.target()).isEmpty());
    }

    void accessDatabaseCheck_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("result");
        QTest::newRow("empty") << "" << "Please select a Database!";
        QTest::newRow("deleted file") << "<target>/gone.mdb" << "Please select a valid database file!";
        QTest::newRow("a folder") << "<target>" << "Please select a valid database file!";
        // The suffix check ignores case, and .sqlite3 and .sqlite pass like .mdb.
        QTest::newRow("capital MDB") << "<target>/OLD.MDB" << "OK";
        QTest::newRow("SQLite suffix") << "<target>/list.sqlite3" << "OK";
        QTest::newRow("new export's suffix") << "<target>/Emails1.sqlite" << "OK";
        QTest::newRow("text file") << "<target>/list.txt" << "Please select only a database file!";
    }

    void accessDatabaseCheck()
    {
        QFETCH(QString, path);
        QFETCH(QString, result);
        ExportFixture fixture;
        // The files are created empty, which is enough for these checks to pass or refuse by name.
        for (const char *name : {"OLD.MDB", "list.sqlite3", "Emails1.sqlite", "list.txt"})
            QFile(fixture.target(QLatin1String(name))).open(QIODevice::WriteOnly);
        path.replace(QStringLiteral("<target>"), fixture.target());
        QCOMPARE(ValidateAccessDatabase(path), result);
    }

    // Connecting lists the user tables (no views, no SQLite tables) and the columns of the first.
    void existingDatabaseLists()
    {
        ExportFixture fixture;
        const QString path = fixture.target(QStringLiteral("user.db"));
        createUserDatabase(path);
        const std::optional<TableAndFieldLists> lists =
            ConnectToExistingDatabase(fixture.controller.ExportConnection, QStringLiteral(" ") + path, QString());
        QVERIFY(lists.has_value());
        // Only the two user tables are listed: not the view, and not sqlite_sequence, which SQLite
        // adds for the AUTOINCREMENT column.
        QCOMPARE(lists->tables, (QStringList{"contacts", "odd \"name] x"}));
        // The fields are the first table's columns, in declared order.
        QCOMPARE(lists->fields, (QStringList{"id", "email", "short", "visits", "note"}));
        QCOMPARE(listFieldNames(fixture.controller.ExportConnection, lists->tables.last(), path,
                                        QString(), lists->tables),
                 QStringList{"e-mail \"addr\""});
        QVERIFY(fixture.seam.shown.isEmpty());
        // Listing leaves the export connection closed.
        QVERIFY(!fixture.controller.ExportConnection.isOpen());

        // A name the database did not list is never put into a statement.
        QVERIFY(listFieldNames(fixture.controller.ExportConnection, QStringLiteral("contact_view"), path,
                                       QString(), lists->tables).isEmpty());
        QCOMPARE(fixture.seam.shown.last().kind, MsgKind::RuntimeError);
    }

    void existingDatabaseConnectRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("not chosen") << "" << QStringList{"Please select a Database!"};
        QTest::newRow("not a database") << "notes.db" << QStringList{"Error in Connecting to Database!"};
    }

    void existingDatabaseConnectRefused()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, messages);
        ExportFixture fixture;
        QString path;
        if (!file.isEmpty()) {
            path = fixture.target(file);
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly));
            // Four kilobytes of 'x' is not a SQLite file, so connecting is refused.
            text.write(QByteArray(4096, 'x'));
        }
        const std::optional<TableAndFieldLists> lists =
            ConnectToExistingDatabase(fixture.controller.ExportConnection, path, QString());
        // A refused connection may return nothing or empty lists; either way, no table is offered.
        QVERIFY(!lists || lists->tables.isEmpty());
        QCOMPARE(fixture.seam.shown.size(), 1);
        QVERIFY(endsWithPart(fixture.seam.texts().last(), messages.last()));
        QCOMPARE(fixture.seam.shown.last().icon, MsgIcon::Critical);
        QVERIFY(!fixture.controller.ExportConnection.isOpen());
    }

    // Appending to a column of the user's table: a wide column takes the trimmed addresses, a
    // narrow one crops them after one warning, a number column is refused, and without a
    // connection there is nothing to append to.
    void existingDatabaseWrite_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("rows");
        // 48 letters plus "@example.org" make 60 characters: more than 50, less than 255.
        const QString sixty = QStringLiteral("a").repeated(48) + QStringLiteral("@example.org");
        QTest::newRow("255 characters")
            << "contacts" << "email" << QStringList{kSucceeded}
            << QStringList{"already@there.example||kept", "first@a.example||kept", sixty + "||kept"};
        QTest::newRow("50 characters")
            << "contacts" << "short"
            << QStringList{"WARNING!!!Your field size is incompatiable.\rPreferable size is 100 or above.\rEmails exported will be cropped",
                           kSucceeded}
            << QStringList{"already@there.example||kept", "|first@a.example|kept", "|" + sixty.left(50) + "|kept"};
        QTest::newRow("numeric column")
            << "contacts" << "visits"
            << QStringList{"Please select a suitable Field with a proper field type", kFailed}
            << QStringList{"already@there.example||kept"};
        QTest::newRow("not connected")
            << "" << ""
            << QStringList{"Click Connect and Select the suitable field to export!", kFailed}
            << QStringList{"already@there.example||kept"};
        QTest::newRow("name with quotes and brackets")
            << "odd \"name] x" << "e-mail \"addr\"" << QStringList{kSucceeded}
            << QStringList{"already@there.example||kept"};
    }

    void existingDatabaseWrite()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, rows);
        ExportFixture fixture;
        const QString sixty = QStringLiteral("a").repeated(48) + QStringLiteral("@example.org");
        fixture.seed({{" first@a.example ", 3}, {sixty, 8}});
        const QString path = fixture.target(QStringLiteral("user.db"));
        createUserDatabase(path);
        fixture.frame.choices.medium = ExportMedium::ExistingDatabase;
        fixture.frame.choices.existing = {path, QString(), table, field};
        fixture.exportWith(1);

        QCOMPARE(fixture.seam.texts(), QStringList{oneBox(messages)});
        QCOMPARE(userDatabaseRows(path, QStringLiteral("SELECT email, short, note FROM contacts ORDER BY id")), rows);
        if (table.startsWith(QLatin1String("odd")))
            QCOMPARE(userDatabaseRows(path, QStringLiteral("SELECT * FROM \"odd \"\"name] x\"")),
                     (QStringList{"first@a.example", sixty}));
        const bool written = messages.last() == kSucceeded;
        // Option 1 deletes both rows only when the append succeeded, so each refused case keeps
        // both.
        QCOMPARE(fixture.storedAddresses().size(), written ? 0 : 2);
        // The user's database keeps its journal mode.
        QCOMPARE(userDatabaseRows(path, QStringLiteral("PRAGMA journal_mode")), QStringList{"delete"});
    }

    // With a check running the user is asked first; No leaves everything as it was.
    void checkRunning_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("enabledAfter");
        // The question asks whether to stop checking mails and export.
        const QString question = QStringLiteral("System is currently checking bounced mails\rDo you want to stop checking mails and export data?");
        QTest::newRow("no") << int(MsgAnswer::No)
                            << QStringList{question, "Data cannot be exported while checking mails"} << true;
        // Yes does not export at once: the export is marked running and waits for the check to
        // stop.
        QTest::newRow("yes") << int(MsgAnswer::Yes) << QStringList{question} << false;
    }

    void checkRunning()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        QFETCH(bool, enabledAfter);
        ExportFixture fixture;
        fixture.seed({{"a@a.example", 1}});
        fixture.frame.choices.medium = ExportMedium::TextFiles;
        fixture.host.checking = true;
        fixture.seam.answers.enqueue(MsgAnswer(answer));
        fixture.exportWith(1);
        QCOMPARE(fixture.seam.texts(), messages);
        QCOMPARE(fixture.seam.shown.first().icon, MsgIcon::None);
        // Option 1 deletes what it exports, and Yes runs it without another question.
        QCOMPARE(fixture.seam.shown.first().defaultAnswer, MsgAnswer::No);
        QCOMPARE(fixture.frame.controlsEnabled, enabledAfter);
        QCOMPARE(fixture.controller.ExportRunning(), !enabledAfter);
        QCOMPARE(fixture.host.cancelRequested, !enabledAfter);
        QCOMPARE(fixture.host.shutDownTimerHeld, !enabledAfter);
        QCOMPARE(fixture.host.windowsEnabled, enabledAfter);
        // Neither answer deletes anything yet; with Yes the row stays until the deferred export
        // runs.
        QCOMPARE(fixture.storedAddresses(), QStringList{"a@a.example"});

        if (enabledAfter)
            return;
        // The check has stopped; the shut-down timer runs the export, once.
        fixture.host.checking = false;
        // Clearing the seam leaves only what the deferred export shows.
        fixture.seam.clear();
        QMetaObject::invokeMethod(qApp, [&] { fixture.controller.ExportData(); }, Qt::QueuedConnection);
        // A queued call and a direct call are made, but only one box appears, so a second
        // ExportData while or after the deferred export runs does not export again.
        fixture.controller.ExportData();
        QCOMPARE(fixture.seam.texts(), QStringList{oneBox({"Successfully created file Emails-" + ExportFixture::kStamp
                                                               + ".txt\r in " + fixture.target(),
                                                           kSucceeded})});
        QVERIFY(fixture.storedAddresses().isEmpty());
        QVERIFY(fixture.frame.controlsEnabled);
        QVERIFY(!fixture.controller.ExportRunning());
        QVERIFY(!fixture.host.shutDownTimerHeld);
        QVERIFY(fixture.host.windowsEnabled);
        // Afterwards the timer is released, the windows and controls are enabled again, and the
        // status window is hidden.
        QVERIFY(!fixture.host.statusShown);
    }
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"

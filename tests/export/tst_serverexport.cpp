/*
 * Runs the server export path against live PostgreSQL and MariaDB servers and checks what a user
 * would see. One server per kind is created lazily and reset to a fixed schema before each
 * data-driven case. Each case builds an ExportFixture whose seam records message boxes, then
 * drives ConnectToSqlServer, ServerDatabaseWriter or a whole ExportBouncedFrame. It then compares
 * the boxes, the rows left in the server and the addresses still stored. Further cases cover the
 * shipped driver with no server listening, the installed driver list, the driver a new frame
 * starts with, and splitting typed server text into host and port.
 */
#include "tests/support/DatabaseServer.h"
#include "admin/ExportBouncedFrame.h"
#include "tests/export/ExportFixture.h"

#include "tests/support/FreePort.h"
#include "data/InstallSettings.h"
#include "data/ServerDataSource.h"
#include "data/UserChoices.h"
#include "kit/FormWidgets.h"
#include "export/ServerDatabaseWriter.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QtTest>
#include <map>

namespace {

const QString kFailed = QStringLiteral("Error occured during export!");
const QString kSucceeded = QStringLiteral("Export Successful!");
// 48 letters plus the 12-character domain make 60 characters, ten more than the 50-character short
// column, so cropping shows in the stored value.
const QString kSixty = QStringLiteral("b").repeated(48) + QStringLiteral("@example.org");
const QString kNoConnection = QStringLiteral("Could not connect to the database server");

// The servers, started once for the whole program and again after a case stopped one.
DatabaseServer &server(DatabaseServer::Kind kind)
{
    // Keeps at most one server object per kind for the whole process; operator[] inserts an empty
    // slot on first use, which is then filled by create.
    static std::map<DatabaseServer::Kind, std::unique_ptr<DatabaseServer>> servers;
    auto &slot = servers[kind];
    if (!slot)
        slot = DatabaseServer::create(kind);
    return *slot;
}

// Two tables (the first with several kinds of column) and a view over the first.
QString schema(DatabaseServer::Kind kind)
{
    const bool postgres = kind == DatabaseServer::Kind::PostgreSql;
    const QString key = postgres ? QStringLiteral("id serial PRIMARY KEY") : QStringLiteral("id int AUTO_INCREMENT PRIMARY KEY");
    const QChar q = postgres ? QLatin1Char('"') : QLatin1Char('`');
    // The view is dropped first because it depends on contacts. %1 is the key column and %2 the
    // identifier quote, needed because "later list" contains a space. The view lets the table
    // listing prove views are left out, and note's default 'kept' shows that an export writes only
    // the chosen column.
    return QStringLiteral("DROP VIEW IF EXISTS contact_view; DROP TABLE IF EXISTS contacts; DROP TABLE IF EXISTS %2later list%2; "
                          "CREATE TABLE contacts (%1, email varchar(255), short varchar(50), visits integer, "
                          "note varchar(20) DEFAULT 'kept'); "
                          "CREATE TABLE %2later list%2 (address varchar(150)); "
                          "CREATE VIEW contact_view AS SELECT email FROM contacts;")
        .arg(key, q);
}

QString serverText(const DatabaseServer &db, bool commaForm)
{
    return QStringLiteral("  ") + db.host() + (commaForm ? QLatin1Char(',') : QLatin1Char(':'))
        + QString::number(db.port()) + QStringLiteral(" ");
}

ServerChoice choiceFor(const DatabaseServer &db, const QString &field)
{
    // Builds the choice the frame would hold after a successful connect, always in colon form and
    // always against the contacts table, so writer and export cases skip the connect step.
    ServerChoice choice;
    choice.connected = true;
    choice.server = serverText(db, false);
    choice.user = db.user();
    choice.password = db.password();
    choice.database = db.database();
    choice.driver = db.driverName();
    choice.table = QStringLiteral("contacts");
    choice.field = field;
    return choice;
}

} // namespace

class TestServerExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The driver choice is kept per user: in a folder of this suite, never the tester's own.
        QVERIFY(m_userFolders.isValid());
        // Every QSettings in user scope now reads and writes inside the temporary folder; this
        // must run before any case creates a frame or remembers a driver.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_userFolders.path());
    }

    // Runs before every case, so a driver remembered by one case never changes the driver another
    // case expects a new frame to start with.
    void init() { QSettings(QStringLiteral("Vandrel"), QStringLiteral("Vandrel")).clear(); }

    // One table of cases per server; every case starts from fresh tables.
    void serverExport_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("situation");
        const QStringList situations{"connect messages", "table list without views", "short column cropped",
                                     "integer column refused", "rows appended", "wrong password",
                                     "server goes away mid-writer", "through the export frame"};
        // Two kinds times eight situations give sixteen rows; calling server(kind) for the row
        // name already creates each server object here, before any case starts it.
        for (auto kind : {DatabaseServer::Kind::PostgreSql, DatabaseServer::Kind::MariaDb})
            for (const QString &situation : situations)
                QTest::addRow("%s: %s", qPrintable(server(kind).name()), qPrintable(situation))
                    << int(kind) << situation;
    }

    void serverExport()
    {
        QFETCH(int, kind);
        QFETCH(QString, situation);
        DatabaseServer &db = server(DatabaseServer::Kind(kind));
        // Started again in every case because the mid-writer case stops its server; the schema is
        // then dropped and recreated so each case sees empty tables.
        QVERIFY2(db.start(), qPrintable(db.errorString()));
        QVERIFY2(db.execute(schema(DatabaseServer::Kind(kind))), qPrintable(db.errorString()));
        ExportFixture fixture;
        const QString driver = db.driverName();
        CDBConnection &connection = fixture.controller.ExportConnection;

        if (situation == QLatin1String("connect messages")) {
            const QStringList boxes{db.host(), db.user(), db.password(), db.database()};
            const QStringList messages{"Server name cannot be empty!", "User Name name cannot be empty!",
                                       "Password  cannot be empty!", "Database  cannot be empty!"};
            // Each pass fills the first boxes and leaves the rest as three spaces; with filled =
            // 2, host and user are typed, so the password box is the first blank one and only its
            // message is expected, which shows that whitespace counts as empty.
            for (int filled = 0; filled < 4; ++filled) {
                QStringList typed(4, QStringLiteral("   "));
                for (int i = 0; i < filled; ++i)
                    typed[i] = boxes[i];
                fixture.seam.clear();
                QVERIFY(!ConnectToSqlServer(connection, typed[0], typed[1], typed[2], typed[3], driver));
                QCOMPARE(fixture.seam.texts(), QStringList{messages[filled]});
                QCOMPARE(fixture.seam.shown.first().icon, MsgIcon::Critical);
            }
            fixture.seam.clear();
            // The padded user and database and the comma form of the server must all be accepted
            // without any message box.
            const auto lists = ConnectToSqlServer(connection, serverText(db, true), QStringLiteral(" ") + db.user(),
                                                  db.password(), db.database() + QStringLiteral(" "), driver);
            QVERIFY(lists.has_value());
            QVERIFY2(fixture.seam.shown.isEmpty(), qPrintable(fixture.seam.texts().join('\n')));
            // The DSN file is expected as CRLF lines in this exact order, with the server trimmed;
            // no password line appears.
            QCOMPARE(crlfLines(fixture.folder.file(QStringLiteral("Emails.dsn"))),
                     (QStringList{"[ODBC]", "DRIVER=" + db.driverName(), "UID=" + db.user(),
                                  "DATABASE=" + db.database(), "APP=Microsoft Open Database Connectivity",
                                  "SERVER=" + serverText(db, true).trimmed(),
                                  "Description=SQL Connection For Export"}));
            // Listing tables and fields leaves the connection closed afterwards.
            QVERIFY(!connection.isOpen());
        } else if (situation == QLatin1String("table list without views")) {
            const auto lists = ConnectToSqlServer(connection, serverText(db, false), db.user(), db.password(),
                                                  db.database(), driver);
            QVERIFY(lists.has_value());
            // contact_view is missing: only base tables are listed, and the fields of the first
            // table come back in column order.
            QCOMPARE(lists->tables, (QStringList{"contacts", "later list"}));
            QCOMPARE(lists->fields, (QStringList{"id", "email", "short", "visits", "note"}));
            QCOMPARE(listSqlFieldNames(connection, QStringLiteral("later list"), db.database(),
                                               serverText(db, false), db.user(), db.password(), driver, lists->tables),
                     QStringList{"address"});
        } else if (situation == QLatin1String("short column cropped")) {
            // The leading spaces of the second address are trimmed before writing, as the final
            // query shows.
            fixture.seed({{kSixty, 4}, {"  short@a.example", 2}});
            fixture.frame.choices.medium = ExportMedium::ServerDatabase;
            fixture.frame.choices.server = choiceFor(db, QStringLiteral("short"));
            fixture.exportWith(0);
            // The size warning and the success text share one box, joined by two carriage returns,
            // and that box carries the information icon.
            QCOMPARE(fixture.seam.texts(),
                     QStringList{"WARNING!!!Your field size is incompatiable!.\rPreferable size is 100 or above.\rEmails exported will be cropped!"
                                 "\r\r" + kSucceeded});
            QCOMPARE(fixture.seam.shown.first().icon, MsgIcon::Information);
            QCOMPARE(db.query(QStringLiteral("SELECT short, note FROM contacts ORDER BY id")),
                     (QStringList{kSixty.left(50) + "|kept", "short@a.example|kept"}));
        } else if (situation == QLatin1String("integer column refused")) {
            fixture.seed({{"a@a.example", 4}});
            fixture.frame.choices.medium = ExportMedium::ServerDatabase;
            fixture.frame.choices.server = choiceFor(db, QStringLiteral("visits"));
            fixture.exportWith(1);
            QCOMPARE(fixture.seam.texts(),
                     QStringList{"Please select a suitable Field with a proper type and size\r\r" + kFailed});
            QCOMPARE(fixture.seam.shown.last().icon, MsgIcon::Critical);
            // A refused column writes nothing to the server and deletes nothing from the local
            // store.
            QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM contacts")), QStringList{"0"});
            QCOMPARE(fixture.storedAddresses(), QStringList{"a@a.example"});
        } else if (situation == QLatin1String("rows appended")) {
            QVERIFY(db.execute(QStringLiteral("INSERT INTO contacts (email) VALUES ('before@x.example')")));
            fixture.seed({{"one@a.example", 1}, {" three@b.example ", 3}, {"four@c.example", 4}});
            fixture.frame.choices.medium = ExportMedium::ServerDatabase;
            fixture.frame.choices.server = choiceFor(db, QStringLiteral("email"));
            // With these arguments only the entries seeded with 3 and 4 are written; the existing
            // row stays first and the one unexported address stays stored.
            fixture.exportWith(3, 3);
            QCOMPARE(fixture.seam.texts(), QStringList{kSucceeded});
            QCOMPARE(db.query(QStringLiteral("SELECT email, note FROM contacts ORDER BY id")),
                     (QStringList{"before@x.example|kept", "three@b.example|kept", "four@c.example|kept"}));
            QCOMPARE(fixture.storedAddresses(), QStringList{"one@a.example"});
            // The DSN written during export must not contain the password.
            QVERIFY(!crlfLines(fixture.folder.file(QStringLiteral("Emails.dsn"))).join('\n').contains(db.password()));
        } else if (situation == QLatin1String("wrong password")) {
            const auto lists = ConnectToSqlServer(connection, serverText(db, true), db.user(),
                                                  QStringLiteral("not-the-password"), db.database(), driver);
            QVERIFY(!lists.has_value());
            // One box: the holder's report first, what it means last.
            QCOMPARE(fixture.seam.shown.size(), 1);
            QCOMPARE(fixture.seam.shown[0].title, QStringLiteral("Error in Open Connection"));
            QVERIFY(fixture.seam.shown[0].text.startsWith(QStringLiteral("Runtime Error # ")));
            // The ending is checked rather than the whole text, because the middle holds the
            // driver's own error description.
            QVERIFY(fixture.seam.shown[0].text.endsWith(QStringLiteral("\r\r") + kNoConnection));
            QVERIFY(!connection.isOpen());

            // The same at export time: nothing is deleted.
            fixture.seam.clear();
            fixture.seed({{"kept@a.example", 6}});
            fixture.frame.choices.medium = ExportMedium::ServerDatabase;
            fixture.frame.choices.server = choiceFor(db, QStringLiteral("email"));
            fixture.frame.choices.server.password = QStringLiteral("not-the-password");
            fixture.exportWith(1);
            QCOMPARE(fixture.seam.shown.size(), 1);
            QVERIFY(fixture.seam.texts().last().endsWith(QStringLiteral("\r\r") + kFailed));
            QCOMPARE(fixture.seam.shown.last().icon, MsgIcon::Critical);
            QCOMPARE(fixture.storedAddresses(), QStringList{"kept@a.example"});
        } else if (situation == QLatin1String("server goes away mid-writer")) {
            ExportSelection selection;
            // Enough rows for the writer to report progress before it finishes, so the server can
            // be stopped while writing is under way.
            for (int i = 0; i < 1200; ++i)
                selection.rows.push_back({QStringLiteral("gone%1@a.example").arg(i), 1, i + 1});
            ServerDatabaseWriter writer(connection, choiceFor(db, QStringLiteral("email")));
            QList<int> progress;
            // Stops the server on the first progress report; the test then expects no second
            // report, a false result and a closed connection.
            writer.setProgress([&](int written, int) {
                progress << written;
                if (progress.size() == 1)
                    db.stop();
            });
            QVERIFY(!writer.write(selection));
            QCOMPARE(progress.size(), 1);
            QCOMPARE(fixture.seam.shown.size(), 2);
            // Two boxes are expected: first one with no icon, then a runtime error naming the
            // writing method.
            QCOMPARE(fixture.seam.shown[0].icon, MsgIcon::None);
            QCOMPARE(fixture.seam.shown[1].kind, MsgKind::RuntimeError);
            QVERIFY(fixture.seam.shown[1].text.contains(QStringLiteral("Error in WriteDataIntoSqlServer")));
            QVERIFY(!connection.isOpen());
            // Nothing half-appended is left behind.
            QVERIFY2(db.start(), qPrintable(db.errorString()));
            QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM contacts")), QStringList{"0"});
        } else if (situation == QLatin1String("through the export frame")) {
            fixture.seed({{"one@a.example", 1}, {"six@b.example", 6}});
            // The shipped vandrel.ini names FreeTDS; the driver chosen in the frame is used at once.
            QCOMPARE(InstallSettings::serverExportDriver(), QStringLiteral("FreeTDS"));
            ExportBouncedFrame frame(fixture.host, nullptr);
            frame.InitializeEmailRecurrenceDisplay();
            // The second option selects the database server; the combo starts on the shipped
            // driver name until one is chosen.
            frame.optSelectDatabase[1]->click();
            QCOMPARE(frame.cboDriver->currentText(), QStringLiteral("FreeTDS"));
            const int listed = frame.cboDriver->findText(driver);
            QVERIFY2(listed >= 0, qPrintable(comboEntries(frame.cboDriver).join(", ")));
            frame.cboDriver->setCurrentIndex(listed);
            // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to
            // run the frame's driver handler as a user's pick would.
            emit frame.cboDriver->activated(listed);
            frame.txtSqlServer->setText(serverText(db, true));
            frame.txtSqlUserName->setText(db.user());
            frame.txtSqlPassword->setText(db.password());
            frame.txtSqlDatabase->setText(db.database());
            frame.cmdSQLNext->click();
            QVERIFY2(fixture.seam.shown.isEmpty(), qPrintable(fixture.seam.texts().join('\n')));
            QVERIFY(frame.SqlConnected);
            // After connecting, the button text stays the same, the connection pane is hidden and
            // the table and field pane is shown, with the first table and its first field
            // selected.
            QCOMPARE(frame.cmdSQLNext->text(), QStringLiteral("Connect >"));
            QVERIFY(!frame.frameSqlForConnection->isVisibleTo(&frame));
            QVERIFY(frame.frameSqlAfterConnection->isVisibleTo(&frame));
            QCOMPARE(frame.cboSqlTable->currentText(), QStringLiteral("contacts"));
            QCOMPARE(frame.cboSqlField->currentText(), QStringLiteral("id"));
            frame.cboSqlTable->setCurrentIndex(1);
            // Choosing the second table reloads the field list, so the field combo switches to
            // that table's only column.
            emit frame.cboSqlTable->activated(1);
            QCOMPARE(frame.cboSqlField->currentText(), QStringLiteral("address"));

            frame.optExport[1]->click();
            frame.cmdExport->click();
            QCOMPARE(fixture.seam.texts(), QStringList{kSucceeded});
            // The status window keeps its last progress text, two of two, and is hidden once the
            // export ends.
            QCOMPARE(fixture.host.statusWindow, QStringLiteral("Please wait......Exporting (2 of 2)"));
            QVERIFY(!fixture.host.statusShown);
            QCOMPARE(db.query(QStringLiteral("SELECT address FROM %1later list%1").arg(
                         kind == int(DatabaseServer::Kind::PostgreSql) ? QLatin1Char('"') : QLatin1Char('`'))),
                     (QStringList{"one@a.example", "six@b.example"}));
            // Both exported addresses are removed from the local store after a successful export.
            QCOMPARE(fixture.storedAddresses(), QStringList());

            QCOMPARE(crlfLines(fixture.folder.file(QStringLiteral("Emails.dsn"))).value(1), "DRIVER=" + driver);
            // The choice is what a new frame offers first.
            QCOMPARE(ExportBouncedFrame(fixture.host, nullptr).cboDriver->currentText(), driver);

            // Choosing "Database server" again asks for a new connection.
            frame.optSelectDatabase[0]->click();
            // Re-selecting the server option drops the connection, so the next export fails and
            // keeps the newly seeded address.
            frame.optSelectDatabase[1]->click();
            QVERIFY(!frame.SqlConnected);
            QVERIFY(frame.frameSqlForConnection->isVisibleTo(&frame));
            fixture.seed({{"again@a.example", 1}});
            fixture.seam.clear();
            frame.cmdExport->click();
            QCOMPARE(fixture.seam.texts(),
                     QStringList{"Please Connect to the Server and Select a Field Name!\r\r" + kFailed});
            QCOMPARE(fixture.storedAddresses(), QStringList{"again@a.example"});
        } else {
            QFAIL("unknown situation");
        }
    }

    // The shipped driver name (FreeTDS): with nothing listening the connection fails with the
    // holder's report, the error's description and "Could not connect to the database server".
    void shippedDriverWithoutServer()
    {
        ExportFixture fixture;
        QCOMPARE(InstallSettings::serverExportDriver(), QStringLiteral("FreeTDS"));
        // Uses a loopback port found to be free, so nothing should answer the connection attempt.
        const QString server = QStringLiteral("127.0.0.1,") + QString::number(freeLoopbackPort());
        const auto lists = ConnectToSqlServer(fixture.controller.ExportConnection, server, QStringLiteral("sa"),
                                              QStringLiteral("secret"), QStringLiteral("exports"),
                                              InstallSettings::serverExportDriver());
        QVERIFY(!lists.has_value());
        QCOMPARE(fixture.seam.shown.size(), 1);
        QCOMPARE(fixture.seam.shown[0].title, QStringLiteral("Error in Open Connection"));
        // The shipped driver name produces the same single "Error in Open Connection" box as a
        // wrong password.
        QVERIFY(fixture.seam.texts().last().endsWith(QStringLiteral("\r\r") + kNoConnection));
    }

    // The driver manager's list: the server drivers the tests install, no driver of database files.
    void driverList()
    {
        const QStringList drivers = installedServerDrivers();
        for (auto kind : {DatabaseServer::Kind::PostgreSql, DatabaseServer::Kind::MariaDb})
            QVERIFY2(drivers.contains(server(kind).driverName()), qPrintable(drivers.join(", ")));
        for (const QString &driver : drivers)
            QVERIFY2(!driver.contains(QLatin1String("SQLite"), Qt::CaseInsensitive), qPrintable(driver));
        // Both the SQLite check and the file database driver check keep database-file drivers out
        // of the server list.
        QVERIFY(!drivers.contains(InstallSettings::fileDatabaseDriver()));
    }

    // The driver a frame starts with: the user's choice, else vandrel.ini's, shown even when
    // the driver manager does not know it.
    void startingDriver_data()
    {
        QTest::addColumn<QString>("installation");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("shown");
        // An empty string means the setting is left unset for that row.
        QTest::newRow("shipped") << "" << "" << "FreeTDS";
        QTest::newRow("installation's") << "PostgreSQL Unicode" << "" << "PostgreSQL Unicode";
        QTest::newRow("user's choice first") << "PostgreSQL Unicode" << "MariaDB Unicode" << "MariaDB Unicode";
        QTest::newRow("not installed") << "Vendor Driver 9" << "" << "Vendor Driver 9";
    }

    void startingDriver()
    {
        QFETCH(QString, installation);
        QFETCH(QString, chosen);
        QFETCH(QString, shown);
        ExportFixture fixture;
        if (!installation.isEmpty())
            fixture.folder.setInstallSetting(QStringLiteral("Database/ServerExportDriver"), installation);
        if (!chosen.isEmpty())
            UserChoices::rememberServerExportDriver(chosen);
        ExportBouncedFrame frame(fixture.host, nullptr);
        QCOMPARE(frame.cboDriver->currentText(), shown);
        const QStringList listed = comboEntries(frame.cboDriver);
        // The shown driver appears exactly once, even when it is also installed or when the driver
        // manager does not list it.
        QCOMPARE(listed.count(shown), 1);
        for (const QString &driver : installedServerDrivers())
            QVERIFY2(listed.contains(driver), qPrintable(driver));
        // The choices handed to the export carry the same driver the combo shows.
        QCOMPARE(frame.exportChoices().server.driver, shown);
    }

    void serverAndPort_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // A port of 0 means no port was found in the typed text.
        QTest::newRow("host") << "db.example" << "db.example" << 0;
        QTest::newRow("host,port") << "db.example,1433" << "db.example" << 1433;
        QTest::newRow("host:port") << " db.example:5432 " << "db.example" << 5432;
        QTest::newRow("instance name") << "db\\SQLEXPRESS" << "db\\SQLEXPRESS" << 0;
        // A bare IPv6 address has several colons, so it is not split; a port needs the bracketed
        // form in the next row.
        QTest::newRow("IPv6 address") << "::1" << "::1" << 0;
        QTest::newRow("IPv6 address and port") << "[::1]:3306" << "::1" << 3306;
        // A non-numeric part after the colon is not a port, so the whole text stays the host.
        QTest::newRow("not a port") << "db.example:abc" << "db.example:abc" << 0;
    }

    void serverAndPort()
    {
        QFETCH(QString, typed);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto [splitHost, splitPort] = splitServerAndPort(typed);
        QCOMPARE(splitHost, host);
        // The port is cast to int so it can be compared with the int column.
        QCOMPARE(int(splitPort), port);
    }

private:
    // Holds the redirected user settings; the folder and its contents are removed when the test
    // object is destroyed.
    QTemporaryDir m_userFolders;
};

QTEST_MAIN(TestServerExport)
#include "tst_serverexport.moc"

/*
 * Exercises the data layer against real database files in a throwaway program folder: writing
 * data-source files, copying the account template, opening and closing a connection holder,
 * upgrading the accounts table, reading the settings row, protecting stored passwords and lookups
 * that ignore case. Each test first builds a TestProgramFolder and a ScriptedMessageSeam, so files
 * land in that folder and any message box the code would show is recorded in seam.shown instead;
 * most tests end by checking that list is empty. Databases are reached through data-source files
 * written by CreateDSN or CreateMDBandDSN. They are then opened either with
 * CDBConnection::OpenConnection or directly with openFileDataSource and a file connection string.
 * Tests that need a run with or without a session bus start the separate password tool as a
 * process of its own and judge it by its exit code and output.
 */
#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/PasswordProtection.h"
#include "data/ProgramFolder.h"
#include "data/Query.h"
#include "tests/support/PlainCLocale.h"
#include "tests/support/ScriptedMessageSeam.h"
#include "tests/support/SessionKeyring.h"
#include "data/SettingsStore.h"
#include "tests/support/TestProgramFolder.h"
#include "data/VandrelError.h"

#include <QProcess>
#include <QtTest>
#include <sys/stat.h>

namespace {

// Every open in these tests passes the installation's database password. The data-source checks
// also use it to show that it is never written into a file or shown in a box.
QString databasePassword()
{
    return InstallSettings::databasePassword();
}

// All six group and other bits; a file counts as private only when none of them is set, whatever
// the owner bits are.
constexpr QFile::Permissions kGroupOrOthers =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Whether anyone but the owner may use the file.
bool othersMayUse(const QString &path)
{
    // Masks the file's permissions with the group and other bits and compares the result with the
    // empty set. A 0600 file leaves nothing and counts as private; a 0644 file leaves ReadGroup
    // and ReadOther and counts as usable by others.
    return (QFile::permissions(path) & kGroupOrOthers) != QFile::Permissions();
}

// The settings database opened through its data-source file, as the program opens it.
QSqlDatabase openSettings()
{
    // Writes Settings.dsn first, so the open below goes through a data-source file as the
    // program's own start does. A failed write yields a default, invalid QSqlDatabase.
    if (!CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()))
        return {};
    // The connection string is built from the file just written, not from the database path, and
    // the user is always admin.
    return openFileDataSource(fileDsnConnectionString(programPath(QStringLiteral("Settings.dsn"))),
                              QStringLiteral("admin"), databasePassword());
}

// Puts an account row holding an already protected value into tblAccounts. Later unprotect and
// protect calls then find protected passwords stored, which is what decides whether a missing key
// may be made anew.
void storeProtectedPassword(const QString &account, const QString &stored)
{
    QSqlDatabase settings = openSettings();
    // Only the name and the password are given; every other column takes the default of the
    // settings table.
    insertRow(settings, QStringLiteral("tblAccounts"),
              {{QStringLiteral("AccountName"), account}, {QStringLiteral("Password"), stored}});
    closeDatabase(settings);
}

// One run of the password tool: its exit code, and what it printed (the error's text when it failed).
struct ToolRun
{
    // 0 on success, 2 when the tool caught an error, 1 for wrong usage, and -1 when the run had to
    // be killed.
    int exitCode;
    // Standard output on success and standard error otherwise, never both.
    QString output;
};

// Starts the tool whose path comes from the VANDREL_PASSWORDKEY_TOOL build definition. The caller
// passes the environment, and with it decides whether a session bus is reachable from the run.
ToolRun runPasswordTool(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QProcess tool;
    // The given environment replaces the parent's wholly, so a bus address present in it, or
    // absent from it, is what the tool meets at its start.
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(VANDREL_PASSWORDKEY_TOOL), arguments);
    // Two minutes leaves room for a keyring that is slow to answer. A run that is still going
    // after that is killed and then waited for, so no stray process outlives the test.
    if (!tool.waitForFinished(120000)) {
        tool.kill();
        tool.waitForFinished();
        return {-1, QStringLiteral("the password tool did not end")};
    }
    // Exit code 0 picks standard output, where the tool printed its result; any other code picks
    // standard error, where it printed the error's description.
    return {tool.exitCode(), QString::fromUtf8(tool.exitCode() == 0 ? tool.readAllStandardOutput()
                                                                     : tool.readAllStandardError())};
}

// A holder whose open fails with a chosen error.
class FailingConnection : public CDBConnection
{
public:
    // Keeps the error that every open will throw.
    explicit FailingConnection(VandrelError error) : m_error(std::move(error)) {}

protected:
    // Replaces the open step of CDBConnection, so OpenConnection meets a thrown VandrelException
    // without touching any file. This lets a test choose the error number and help context freely.
    QSqlDatabase openDatabase(const QString &, const QString &, const QString &) override
    {
        throw VandrelException(m_error);
    }

private:
    VandrelError m_error;
};

} // namespace

// Each slot builds its own TestProgramFolder, so the tests share no files and can run in any
// order.
class TestDataStore : public QObject
{
    Q_OBJECT

private slots:
    // CreateDSN joins its first and third arguments into the file name, and its second and third
    // into the database name. The spaces around " DSN " and " 7 " must come out trimmed, giving
    // DSN7.dsn and Account7.mdb.
    void dataSourceFileIsWrittenByteForByte()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateDSN(QStringLiteral(" DSN "), QStringLiteral("Account"), QStringLiteral(" 7 ")));
        QFile file(folder.file(QStringLiteral("DSN7.dsn")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray dir = folder.path().toLocal8Bit();
        // Every line ends in CR LF, and the database path appears twice, after Database= and after
        // DBQ=, as an absolute path under the program folder. NoCreat=1 keeps the driver from
        // creating a database that is missing.
        const QByteArray expected = "[ODBC]\r\n"
                                    "DRIVER=SQLite3\r\n"
                                    "UID=admin\r\n"
                                    "Database=" + dir + "/Account7.mdb\r\n"
                                    "NoCreat=1\r\n"
                                    "Timeout=30000\r\n"
                                    "JournalMode=WAL\r\n"
                                    "SyncPragma=NORMAL\r\n"
                                    "StepAPI=0\r\n"
                                    "NoWCHAR=0\r\n"
                                    "FKSupport=0\r\n"
                                    "DefaultDir=" + dir + "\r\n"
                                    "DBQ=" + dir + "/Account7.mdb\r\n";
        QCOMPARE(bytes, expected);
        // Thirteen CR LF pairs, one for each line, so the folder path added no line break of its
        // own.
        QCOMPARE(bytes.count("\r\n"), 13);
        // The password must never reach the file. The upper-cased search for PWD catches a
        // password key in any letter case.
        QVERIFY(!bytes.contains(databasePassword().toLocal8Bit()));
        QVERIFY(!bytes.toUpper().contains("PWD"));
        QVERIFY(seam.shown.isEmpty());
    }

    // A leftover database and its -wal file from a deleted account must not survive. The new
    // account database must equal the template byte for byte, and the stale journal beside it must
    // be gone.
    void createMdbAndDsnReplacesLeftover()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        const QString leftover = folder.file(QStringLiteral("Account7.mdb"));
        {
            QFile f(leftover);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old data of a deleted account");
        }
        // An empty -wal file is enough here, because only its existence is checked afterwards.
        QFile stale(leftover + QStringLiteral("-wal"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        QVERIFY(CreateMDBandDSN(QStringLiteral("7")));
        QFile made(leftover), templ(folder.file(QStringLiteral("BounceDB.mdb")));
        QVERIFY(made.open(QIODevice::ReadOnly) && templ.open(QIODevice::ReadOnly));
        // Byte equality with BounceDB.mdb shows that the old content was overwritten rather than
        // kept or appended to.
        QCOMPARE(made.readAll(), templ.readAll());
        QVERIFY(!QFileInfo::exists(leftover + QStringLiteral("-wal")));
        QFile dsn(folder.file(QStringLiteral("DSN7.dsn")));
        QVERIFY(dsn.open(QIODevice::ReadOnly));
        // The rewritten data-source file points at the new database on its last line.
        QVERIFY(dsn.readAll().endsWith("/Account7.mdb\r\n"));

        // The new database opens and holds the template's empty tables.
        CDBConnection holder;
        // Opening through the holder shows the copy is a usable database whose tblAddresses starts
        // empty.
        holder.OpenConnection(QStringLiteral("DSN7.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(holder.isOpen());
        QCOMPARE(selectSnapshot(holder.ConnBounce, QStringLiteral("Select * from tblAddresses")).rowCount(), 0);
        QVERIFY(seam.shown.isEmpty());
    }

    // Without the template nothing is created, neither the database nor its data-source file. A
    // single plain box with an OK button names the missing installation files.
    void missingTemplateCreatesNothing()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(QFile::remove(folder.file(QStringLiteral("BounceDB.mdb"))));
        QVERIFY(!CreateMDBandDSN(QStringLiteral("3")));
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, MsgIcon::None);
        QCOMPARE(seam.shown[0].buttons, MsgButtons::Ok);
        // Message boxes use a lone carriage return as their line break.
        QCOMPARE(seam.shown[0].text, QStringLiteral("Files missing in the application installation\r"
                                                    "Please reinstall the program or contact for Customer Help!"));
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("Account3.mdb"))));
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("DSN3.dsn"))));
    }

    void processDsnName()
    {
        // The data-source file name for an account number is DSN followed by the number, with no
        // padding.
        QCOMPARE(GetProcessDSNForAccount(QStringLiteral("12")), QStringLiteral("DSN12.dsn"));
    }

    // A second OpenConnection on an open holder is ignored. The connection name and strConnDSN
    // stay those of the first open, and the single row of tblSettings confirms it is still the
    // settings database.
    void openHolderIgnoresSecondOpen()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()));
        QVERIFY(CreateMDBandDSN(QStringLiteral("1")));
        CDBConnection holder;
        QVERIFY(!holder.isOpen());
        // strConnDSN is empty before any open and again after CloseConnection; while open it names
        // the data-source file the holder is bound to.
        QVERIFY(holder.strConnDSN.isEmpty());
        holder.OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(holder.isOpen());
        const QString firstName = holder.ConnBounce.connectionName();
        holder.OpenConnection(QStringLiteral("DSN1.dsn"), QStringLiteral("admin"), databasePassword());
        QCOMPARE(holder.strConnDSN, QStringLiteral("Settings.dsn"));
        // The unchanged Qt connection name shows that no second connection was set up behind the
        // first.
        QCOMPARE(holder.ConnBounce.connectionName(), firstName);
        QCOMPARE(selectSnapshot(holder.ConnBounce, QStringLiteral("Select * from tblSettings")).rowCount(), 1);
        holder.CloseConnection();
        QVERIFY(!holder.isOpen());
        QVERIFY(holder.strConnDSN.isEmpty());
        // CloseConnection leaves ConnBounce invalid, not merely closed.
        QVERIFY(!holder.ConnBounce.isValid());
        QVERIFY(seam.shown.isEmpty());
    }

    // Account9.mdb was never created, and NoCreat forbids the driver to make it, so the open
    // fails. The failure shows one box titled Error in Open Connection, with a runtime error line,
    // one CR, then the description, and never the password.
    void failedOpenShowsBoxAndCreatesNoDatabase()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateDSN(QStringLiteral("DSN"), QStringLiteral("Account"), QStringLiteral("9")));
        CDBConnection holder;
        holder.OpenConnection(QStringLiteral("DSN9.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(!holder.isOpen());
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("Account9.mdb"))));
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QStringLiteral("Error in Open Connection"));
        QCOMPARE(seam.shown[0].buttons, MsgButtons::Ok);
        QVERIFY(seam.shown[0].text.startsWith(QStringLiteral("Runtime Error # ")));
        // Exactly one CR, which splits the error number line from the description.
        QCOMPARE(seam.shown[0].text.count(QLatin1Char('\r')), 1);
        QVERIFY(!seam.shown[0].text.contains(databasePassword()));

        // A missing data-source file is reported the same way.
        seam.clear();
        // A missing data-source file is reported with the full path of the file that was looked
        // for under the program folder.
        holder.OpenConnection(QStringLiteral("Nothing.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(!holder.isOpen());
        QCOMPARE(seam.shown.size(), 1);
        // The exact text is pinned, including the two spaces after the # sign.
        QCOMPARE(seam.shown[0].text, QStringLiteral("Runtime Error #  1000053\rData source file not found: ")
                                         + folder.file(QStringLiteral("Nothing.dsn")));
    }

    // Each row pairs an error number with a help context. The rows named invalid use of null and
    // no error number must open no box, while an ordinary error shows one.
    void failedOpenSilence_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("helpContext");
        QTest::addColumn<bool>("shown");
        QTest::newRow("invalid use of null") << 94 << 1000094 << false;
        QTest::newRow("no error number") << 0 << 1000005 << false;
        QTest::newRow("ordinary error") << 3146 << 0 << true;
    }

    void failedOpenSilence()
    {
        QFETCH(int, number);
        QFETCH(int, helpContext);
        QFETCH(bool, shown);
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        // The four values fill the error's fields in declaration order, with the number first and
        // the help context last.
        FailingConnection holder({number, QStringLiteral("injected"), QStringLiteral("test"), helpContext});
        // A name set beforehand must survive the failed open, so OpenConnection may not overwrite
        // strConnDSN before the open has succeeded.
        holder.strConnDSN = QStringLiteral("Before.dsn");
        holder.OpenConnection(QStringLiteral("DSN1.dsn"), QStringLiteral("admin"), QString());
        QVERIFY(!holder.isOpen());
        QCOMPARE(holder.strConnDSN, QStringLiteral("Before.dsn"));
        QCOMPARE(seam.shown.size(), shown ? 1 : 0);
    }

    // Lookups with ? placeholders match regardless of letter case. The quotes and semicolon in the
    // name travel only as data, so the table still exists and the row is found.
    void lookupsIgnoreCase()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateMDBandDSN(QStringLiteral("1")));
        CDBConnection holder;
        holder.OpenConnection(QStringLiteral("DSN1.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(holder.isOpen());
        insertRow(holder.ConnBounce, QStringLiteral("tblAddresses"),
                  {{QStringLiteral("AccountName"), QStringLiteral("O'Brien; DROP TABLE x")},
                   {QStringLiteral("Email"), QStringLiteral("John.Doe@Example.COM")},
                   {QStringLiteral("Domain"), QStringLiteral("Example.COM")},
                   {QStringLiteral("Rate"), 1}});
        // Both the name and the address are given in a different case from the stored row.
        const Snapshot found = selectSnapshot(
            holder.ConnBounce,
            QStringLiteral("Select * from tblAddresses where AccountName = ? and Email = ?"),
            {QStringLiteral("o'brien; drop table X"), QStringLiteral("john.doe@example.com")});
        QCOMPARE(found.rowCount(), 1);
        // Snapshot column names are also looked up ignoring case, so email finds the Email column;
        // the returned value keeps its stored case.
        QCOMPARE(found.value(0, QStringLiteral("email")).toString(), QStringLiteral("John.Doe@Example.COM"));
        // Rate comes back as a value that toInt16 narrows to 1.
        QCOMPARE(toInt16(found.value(0, QStringLiteral("Rate"))), qint16(1));
    }

    // SeqNumber keeps rising past deleted rows. With first = n, second is n + 1, and after n + 1
    // is deleted the next account gets n + 2 rather than n + 1 again.
    void accountNumbersAreNeverReused()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()));
        CDBConnection holder;
        holder.OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(holder.isOpen());
        // Inserts a named account and reads back its SeqNumber. The select is by the name just
        // inserted, so value(0, 0) is the new row's number.
        const auto add = [&](const QString &name) {
            insertRow(holder.ConnBounce, QStringLiteral("tblAccounts"),
                      {{QStringLiteral("AccountName"), name}, {QStringLiteral("Status"), 1}});
            return toInt16(selectSnapshot(holder.ConnBounce,
                                          QStringLiteral("Select SeqNumber from tblAccounts where AccountName = ?"),
                                          {name})
                               .value(0, 0));
        };
        const qint16 first = add(QStringLiteral("one"));
        const qint16 second = add(QStringLiteral("two"));
        QCOMPARE(second, qint16(first + 1));
        executeStatement(holder.ConnBounce,
                         QStringLiteral("Delete from tblAccounts where SeqNumber = %1").arg(second));
        QCOMPARE(add(QStringLiteral("three")), qint16(second + 1));
        // Names are unique regardless of case.
        QVERIFY_THROWS_EXCEPTION(VandrelException, add(QStringLiteral("ONE")));
    }

    // A settings database of an earlier version gets the accounts' own port, sign-in and the switch
    // for messages that are no bounce, its rows kept; until then every account reads as using the
    // settings' port and deleting every message.
    void accountsTableOfAnEarlierVersionIsUpgraded()
    {
        // The settings database is opened through its data-source file, as the program opens it.
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QSqlDatabase settings = openSettings();
        // Dropping these seven columns and LeaveNonBounces turns the shipped table back into the
        // earlier layout that the upgrade must handle.
        const QStringList added = {QStringLiteral("Pop3Port"),      QStringLiteral("SignInMethod"),
                                   QStringLiteral("OAuthProvider"), QStringLiteral("OAuthCustom"),
                                   QStringLiteral("OAuthRefreshToken"), QStringLiteral("OAuthUser"),
                                   QStringLiteral("NeedsSignIn")};
        for (const QString &column : added)
            executeStatement(settings, QStringLiteral("ALTER TABLE tblAccounts DROP COLUMN ") + column);
        executeStatement(settings, QStringLiteral("ALTER TABLE tblAccounts DROP COLUMN LeaveNonBounces"));
        // An old row with only a name and a server, whose values must survive the upgrade.
        insertRow(settings, QStringLiteral("tblAccounts"),
                  {{QStringLiteral("AccountName"), QStringLiteral("Old")}, {QStringLiteral("Pop3Server"), QStringLiteral("pop.example.org")}});
        // Account number 1 is the only row. The lambda reads it again on each call, so each check
        // sees the database as it is at that moment.
        const auto row = [&] { return selectAccountByNumber(settings, 1); };
        // Before the upgrade, the missing port column reads as 0 and the missing switch reads as
        // false, instead of failing.
        QCOMPARE(accountPop3Port(row()), 0);
        QVERIFY(!accountLeavesNonBounces(row()));

        // The second run must find nothing left to add and must not raise an error.
        upgradeAccountsTable(settings);
        upgradeAccountsTable(settings);   // nothing left to do
        // Opened again, as at the next start: statements prepared before see the old columns.
        closeDatabase(settings);
        settings = openSettings();
        // Every added column is Null in the kept row.
        for (const QString &column : added)
            QVERIFY2(row().value(0, column).isNull(), qPrintable(column));
        // An account of an earlier version signs in with its password.
        QCOMPARE(readAccountSignIn(settings, QStringLiteral("Old"))->SignInMethod, SignInPassword);
        QCOMPARE(row().value(0, QStringLiteral("Pop3Server")).toString(), QStringLiteral("pop.example.org"));
        QCOMPARE(accountPop3Port(row()), 0);
        // The added LeaveNonBounces is 0 for old rows, so they go on deleting every message.
        QCOMPARE(row().value(0, QStringLiteral("LeaveNonBounces")).toInt(), 0);
        QVERIFY(!accountLeavesNonBounces(row()));
        // Setting the switch in the database is enough for accountLeavesNonBounces to report it.
        executeStatement(settings, QStringLiteral("Update tblAccounts set LeaveNonBounces = 1"));
        QVERIFY(accountLeavesNonBounces(row()));
        // Ports inside 1 to 65535 are read as stored. A stored 65536, outside the port range, and
        // a stored 0 both read as 0, which stands for using the settings' port.
        for (const auto &[stored, port] : {std::pair{995, 995}, std::pair{65535, 65535}, std::pair{65536, 0}, std::pair{0, 0}}) {
            executeStatement(settings, QStringLiteral("Update tblAccounts set Pop3Port = ?"), {stored});
            QCOMPARE(accountPop3Port(row()), port);
        }
        closeDatabase(settings);
        QVERIFY(seam.shown.isEmpty());
    }

    // The template settings database ships exactly one tblSettings row, with the values listed
    // below.
    void shippedSettingsRow()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()));
        CDBConnection holder;
        holder.OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"), databasePassword());
        const Snapshot row = selectSnapshot(holder.ConnBounce, QStringLiteral("Select * from tblSettings"));
        QCOMPARE(row.rowCount(), 1);
        // Field names are kept as the table spells them, IncommingPOP3 included.
        const QList<std::pair<const char *, int>> expected = {
            {"OutSMTP", 25}, {"IncommingPOP3", 110}, {"ServerTimeOut", 30}, {"MinTask", 0},
            {"Active", 0},   {"CheckMail", 10},      {"DisplayMail", 1000}};
        for (const auto &[field, value] : expected)
            QCOMPARE(int(toInt16(row.value(0, QLatin1String(field)))), value);
    }

    // The settings row is read in one place; a field without a value stops only the reader of
    // that field (the engine reads the port and the time-out, the desktop the other four).
    void storedSettingsFieldWithoutValue_data()
    {
        QTest::addColumn<QString>("field");
        // One row for each field, and each row nulls only its own field.
        for (const char *field : {"OutSMTP", "IncommingPOP3", "ServerTimeOut", "MinTask", "Active", "CheckMail", "DisplayMail"})
            QTest::newRow(field) << QString::fromLatin1(field);
    }
    void storedSettingsFieldWithoutValue()
    {
        QFETCH(QString, field);
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QSqlDatabase settings = openSettings();
        // The field name goes into the statement text; it only ever comes from the fixed list of
        // the data rows.
        executeStatement(settings, QStringLiteral("Update tblSettings set %1 = Null").arg(field));
        std::optional<StoredSettings> stored;
        // Reading the row must not fail even with a Null field; the failure is left to the
        // accessor of that field.
        QVERIFY_THROWS_NO_EXCEPTION(stored = SettingsStore::readStoredSettings(settings));
        QVERIFY(stored);
        // Each accessor is paired with its field name, so the loop below can tell the nulled field
        // from the others.
        const QList<std::pair<QString, std::function<qint16()>>> readers = {
            {QStringLiteral("OutSMTP"), [&] { return stored->OutSMTP(); }},
            {QStringLiteral("IncommingPOP3"), [&] { return stored->IncommingPOP3(); }},
            {QStringLiteral("ServerTimeOut"), [&] { return stored->ServerTimeOut(); }},
            {QStringLiteral("MinTask"), [&] { return stored->MinTask(); }},
            {QStringLiteral("Active"), [&] { return stored->Active(); }},
            {QStringLiteral("CheckMail"), [&] { return stored->CheckMail(); }},
            {QStringLiteral("DisplayMail"), [&] { return stored->DisplayMail(); }}};
        const QMap<QString, int> shipped = {{QStringLiteral("OutSMTP"), 25},      {QStringLiteral("IncommingPOP3"), 110},
                                            {QStringLiteral("ServerTimeOut"), 30}, {QStringLiteral("MinTask"), 0},
                                            {QStringLiteral("Active"), 0},         {QStringLiteral("CheckMail"), 10},
                                            {QStringLiteral("DisplayMail"), 1000}};
        // Every other field still reads its shipped value. The nulled one must throw error number
        // 94, the number that the failedOpenSilence rows name invalid use of null.
        for (const auto &[name, read] : readers) {
            if (name != field) {
                QCOMPARE(int(read()), shipped.value(name));
                continue;
            }
            try {
                read();
                QFAIL("a field without a value was read as a number");
            } catch (const VandrelException &e) {
                QCOMPARE(e.error().number, 94);
            }
        }
        // Reading every field stops at it.
        QVERIFY_THROWS_EXCEPTION(VandrelException, SettingsStore::readSettings(settings));
        closeDatabase(settings);
    }

    void passwordProtection()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QSqlDatabase settings = openSettings();
        // The secret mixes a non-ASCII letter, a semicolon and both quote marks, so a slip in
        // quoting or encoding would change it.
        const QString secret = QStringLiteral("p\u00e4ss;word'\"");
        // protect is handed the settings database, which it checks for protected passwords before
        // it is allowed to make a key.
        const QString stored = PasswordProtection::protect(secret, settings);
        QVERIFY(PasswordProtection::isProtected(stored));
        QVERIFY(!stored.contains(secret));
        QVERIFY(stored != PasswordProtection::protect(secret, settings));   // fresh nonce each time
        QCOMPARE(PasswordProtection::unprotect(stored), secret);
        // An empty password survives the round trip as an empty string.
        QCOMPARE(PasswordProtection::unprotect(PasswordProtection::protect(QString(), settings)), QString());
        closeDatabase(settings);

        // A value written by an earlier installation is used unchanged.
        QCOMPARE(PasswordProtection::unprotect(QStringLiteral("legacy-clear")), QStringLiteral("legacy-clear"));

        // The first protect made the key file at the path the test folder set up, and that file
        // must be private to its owner.
        const QString key = folder.file(QStringLiteral("test-password.key"));
        QVERIFY(QFileInfo::exists(key));
        QVERIFY(!othersMayUse(key));

        // A damaged value fails loudly instead of logging in with garbage.
        QString damaged = stored;
        // Swapping the character four places past the vdp1: prefix for A, or for B when it already
        // is A, changes exactly one character. unprotect must then throw rather than return other
        // text.
        const int inNonce = QStringLiteral("vdp1:").size() + 4;
        damaged[inNonce] = damaged[inNonce] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QVERIFY_THROWS_EXCEPTION(VandrelException, PasswordProtection::unprotect(damaged));
    }

    // What the user is told about a stored password that cannot be opened, and that no key is
    // made while such passwords are stored.
    void unreadablePasswordNamesItsAccount()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        const QString key = folder.file(QStringLiteral("test-password.key"));
        const QString otherKey = folder.file(QStringLiteral("other.key"));
        QSqlDatabase settings = openSettings();
        // Protecting once under other.key makes that second key file exist. The later unprotect
        // with it therefore meets a real but wrong key, not a missing one.
        PasswordProtection::useKeyFile(otherKey);
        PasswordProtection::protect(QStringLiteral("x"), settings);
        PasswordProtection::useKeyFile(key);
        const QString stored = PasswordProtection::protect(QStringLiteral("secret"), settings);
        closeDatabase(settings);
        // Storing the value in tblAccounts makes protected passwords exist in the settings
        // database, which the missing-key cases below depend on.
        storeProtectedPassword(QStringLiteral("J\u00fcrgen's list"), stored);
        // Returns the thrown error's description, or an empty string when the body does not throw,
        // so a silent success fails the comparison.
        const auto failure = [](const auto &body) {
            try {
                body();
            } catch (const VandrelException &error) {
                return error.error().description;
            }
            return QString();
        };

        // Another key (the key file replaced): the account and the mend are named.
        PasswordProtection::useKeyFile(otherKey);
        // The account name passed in is quoted in the message as given, with its apostrophe and
        // non-ASCII letter.
        QCOMPARE(failure([&] { PasswordProtection::unprotect(stored, QStringLiteral("J\u00fcrgen's list")); }),
                 QStringLiteral("The stored password of account \"J\u00fcrgen's list\" cannot be opened with this "
                                "user's password key. Enter the password again on the account's Mail Server screen."));

        // No key at all while protected passwords are stored: none is made, not for opening
        // and not for protecting.
        const QString missing = folder.file(QStringLiteral("missing/password.key"));
        PasswordProtection::useKeyFile(missing);
        // With the key missing, unprotect names both the path that was looked for and the account,
        // and it makes no key.
        QCOMPARE(failure([&] { PasswordProtection::unprotect(stored, QStringLiteral("Sales")); }),
                 QStringLiteral("The stored password of account \"Sales\" cannot be opened: the password key is "
                                "missing (") + missing + QStringLiteral("). Put the key back."));
        settings = openSettings();
        // protect refuses as well, because tblAccounts now holds a protected password.
        QCOMPARE(failure([&] { PasswordProtection::protect(QStringLiteral("new"), settings); }),
                 QStringLiteral("The password key is missing (") + missing
                     + QStringLiteral("), and passwords protected with it are stored: no new key is made. "
                                      "Put the key back."));
        closeDatabase(settings);
        // Not even the missing/ directory was created.
        QVERIFY(!QFileInfo::exists(missing));

        // The key put back opens the password again.
        PasswordProtection::useKeyFile(key);
        // Going back to the original key path opens the value again. The account name is a
        // different one here, and the result does not depend on it.
        QCOMPARE(PasswordProtection::unprotect(stored, QStringLiteral("Sales")), QStringLiteral("secret"));
        QVERIFY(seam.shown.isEmpty());
    }

    // The keyring asked for by vandrel.ini, a run without a session bus (cron, ssh), and the
    // keyring again; then back to the key file, which takes the keyring's key over. Each step
    // is a process of its own, as each start of the program is.
    void keyringThenNoBusThenKeyringAgain()
    {
        SessionKeyring keyring;
        QString why;
        // Where no keyring can be started, the test is skipped, not failed.
        if (!keyring.start(&why))
            QSKIP(qPrintable(QStringLiteral("no desktop keyring can be started: ") + why));
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()));
        // The key file's path lies under config/Vandrel in the test folder and is passed to the
        // tool as its second argument.
        const QString key = folder.file(QStringLiteral("config/Vandrel/password.key"));
        // Every run gets the folder and the key path, followed by the protect or unprotect words.
        const auto tool = [&](const QProcessEnvironment &environment, const QStringList &command) {
            return runPasswordTool(environment, QStringList{folder.path(), key} + command);
        };

        // The tool reloads the install settings at its start, so this KeyStore change takes effect
        // from the next run on.
        folder.setInstallSetting(QStringLiteral("Passwords/KeyStore"), QStringLiteral("keyring"));
        const ToolRun made = tool(keyring.withBus(), {QStringLiteral("protect"), QStringLiteral("s\u00e9cret")});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        QVERIFY(PasswordProtection::isProtected(made.output));
        // With KeyStore=keyring no key file appears.
        QVERIFY(!QFileInfo::exists(key));   // the key is in the keyring only
        // Storing the value makes later runs count as having protected passwords, which forbids
        // making a new key.
        storeProtectedPassword(QStringLiteral("Sales"), made.output);
        const QStringList open{QStringLiteral("unprotect"), made.output, QStringLiteral("Sales")};

        // Without a bus the run says so and stops; no key is made anywhere.
        for (const QStringList &command : {open, QStringList{QStringLiteral("protect"), QStringLiteral("other")}}) {
            // Opening and protecting both end with code 2 and a message that names the keyring
            // setting. Neither one falls back to making a key file.
            const ToolRun refused = tool(keyring.withoutBus(), command);
            QCOMPARE(refused.exitCode, 2);
            QVERIFY2(refused.output.startsWith(QStringLiteral(
                         "The desktop keyring, which keeps the password key (vandrel.ini: KeyStore=keyring), "
                         "cannot be reached: ")),
                     qPrintable(refused.output));
            QVERIFY(!QFileInfo::exists(key));
        }

        // With the bus back, the keyring still holds the key, so the same value opens.
        const ToolRun again = tool(keyring.withBus(), open);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.output, QStringLiteral("s\u00e9cret"));

        // The key file is the default place. Without a bus there is nothing to take over yet,
        // and no key is made while the password is stored.
        folder.setInstallSetting(QStringLiteral("Passwords/KeyStore"), QStringLiteral("file"));
        // With KeyStore=file and no bus, the keyring cannot be asked for a key to take over, and
        // the file is absent, so the run fails with the missing-key text.
        const ToolRun missing = tool(keyring.withoutBus(), open);
        QCOMPARE(missing.exitCode, 2);
        QVERIFY2(missing.output.contains(QStringLiteral("the password key is missing")), qPrintable(missing.output));
        QVERIFY(!QFileInfo::exists(key));
        // With the bus, the keyring's key moves into the key file once; from then on the file
        // serves every run, with a bus or without.
        for (const QProcessEnvironment &environment : {keyring.withBus(), keyring.withoutBus()}) {
            // The first pass, with the bus, moves the key from the keyring into the file. The
            // second pass, without the bus, must manage with the file alone.
            const ToolRun opened = tool(environment, open);
            QCOMPARE(opened.exitCode, 0);
            QCOMPARE(opened.output, QStringLiteral("s\u00e9cret"));
            QVERIFY(QFileInfo::exists(key));
            QVERIFY(!othersMayUse(key));
            // The folder made for the key is private, as well as the key file.
            QVERIFY(!othersMayUse(QFileInfo(key).absolutePath()));
        }
        QVERIFY(seam.shown.isEmpty());
    }

    // Start-up, account creation and the engine's connection in program folders of any name.
    void programFolderOfAnyName_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : TestProgramFolder::unusualNames())
            QTest::newRow(qPrintable(name)) << name;
    }

    void programFolderOfAnyName()
    {
        QFETCH(QString, name);
        // The PlainCLocale guard lives for the whole test, so every path below is handled under
        // it.
        const PlainCLocale cron;
        TestProgramFolder folder(name);
        ScriptedMessageSeam seam;
        QVERIFY(folder.path().contains(name));
        QVERIFY(CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()));
        QVERIFY(CreateMDBandDSN(QStringLiteral("1")));
        // The files keep their lines, naming the folder as it is.
        QFile dsn(folder.file(QStringLiteral("DSN1.dsn")));
        QVERIFY(dsn.open(QIODevice::ReadOnly));
        // The DBQ line is the last line, ends in CR LF and holds the folder's path in UTF-8, byte
        // for byte.
        QVERIFY(dsn.readAll().endsWith("\r\nDBQ=" + folder.file(QStringLiteral("Account1.mdb")).toUtf8() + "\r\n"));

        CDBConnection settings;
        settings.OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(settings.isOpen());
        Snapshot rows;
        // Selecting through the holder must not throw, whatever the folder is named.
        QVERIFY_THROWS_NO_EXCEPTION(rows = selectSnapshot(settings.ConnBounce, QStringLiteral("Select * from tblSettings")));
        QCOMPARE(rows.rowCount(), 1);

        // The account's database through the connection string the engine is given.
        QSqlDatabase process;
        // This is the engine's way in: a connection string built from the file's path, without
        // CDBConnection. It must reach the same database that the display holder reads next.
        QVERIFY_THROWS_NO_EXCEPTION(process = openFileDataSource(
                                        fileDsnConnectionString(folder.file(QStringLiteral("DSN1.dsn"))),
                                        QStringLiteral("admin"), databasePassword()));
        // The folder name itself is stored as AccountName, so the read below shows that the write
        // and the read went to the same file.
        insertRow(process, QStringLiteral("tblAddresses"),
                  {{QStringLiteral("AccountName"), name}, {QStringLiteral("Email"), QStringLiteral("m@example.org")},
                   {QStringLiteral("Rate"), 1}});
        closeDatabase(process);
        CDBConnection display;
        display.OpenConnection(QStringLiteral("DSN1.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(display.isOpen());
        QCOMPARE(selectSnapshot(display.ConnBounce, QStringLiteral("Select AccountName from tblAddresses")).value(0, 0),
                 QVariant(name));
        QVERIFY(seam.shown.isEmpty());
        // No database was made anywhere else (a path the driver misread would create none, as
        // the files forbid it, but say so).
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.mdb")}, QDir::Files).size(), 4);
    }

    void lineBreakInTheFolderIsRefused()
    {
        // A line break in the folder's path would split a data-source line in two, and
        // programFolderRefusal reports it.
        TestProgramFolder folder(QStringLiteral("two\nlines"));
        ScriptedMessageSeam seam;
        // The refusal is a single message: the reason, a CR, then the full path.
        QCOMPARE(programFolderRefusal(folder.path()),
                 QStringLiteral("Vandrel cannot use the program folder, because its path holds a line break:\r")
                     + folder.path());
        // Semicolons, braces, an equals sign, spaces and a non-ASCII letter are all accepted, and
        // acceptance is an empty string.
        QCOMPARE(programFolderRefusal(QStringLiteral("/home/j\u00fcrgen/a;b {c}=d")), QString());

        // The data-source writer refuses it too, rather than writing a line of its own.
        QVERIFY(!CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()));
        // The refusal comes before any writing, so no Settings.dsn appears.
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("Settings.dsn"))));
        QCOMPARE(seam.shown.size(), 1);
        QVERIFY(seam.shown[0].text.contains(QStringLiteral("A data-source file cannot hold a line break")));
        // The box text ends with a CR and the name of the routine that failed.
        QVERIFY(seam.shown[0].text.endsWith(QStringLiteral("\rError in CreateDSN")));
    }

    // Files the program makes are the user's alone, whatever the shipped files' modes and the umask.
    void filesAreForTheOwnerOnly()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        // A umask of 022 leaves new files readable by group and others, so the code must clear
        // those bits itself. The previous mask is restored after the seeding step below.
        const mode_t previous = ::umask(022);
        // The shipped templates are made readable by everyone, so any permissions copied over from
        // them would show up.
        for (const char *shipped : {"SettingsDB.mdb", "BounceDB.mdb"})
            QFile::setPermissions(folder.file(QLatin1String(shipped)),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QVERIFY(CreateMDBandDSN(QStringLiteral("4")));
        QSqlDatabase account = openFileDataSource(fileDsnConnectionString(folder.file(QStringLiteral("DSN4.dsn"))),
                                                  QStringLiteral("admin"), databasePassword());
        // Writing a row makes the database create its -wal and -shm files, and these must be
        // private too.
        insertRow(account, QStringLiteral("tblLogFile"), {{QStringLiteral("SeqNumber"), 1}});
        QStringList written{QStringLiteral("Account4.mdb"), QStringLiteral("DSN4.dsn"), QStringLiteral("Account4.mdb-wal"),
                            QStringLiteral("Account4.mdb-shm")};
        for (const QString &file : written) {
            QVERIFY2(QFileInfo::exists(folder.file(file)), qPrintable(file));
            QVERIFY2(!othersMayUse(folder.file(file)), qPrintable(file));
        }
        closeDatabase(account);

        // An existing data-source file that others could read is made private when rewritten.
        QFile::setPermissions(folder.file(QStringLiteral("DSN4.dsn")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        // Rewriting the existing data-source file must also take away the read bit for others that
        // it found.
        QVERIFY(CreateDSN(QStringLiteral("DSN"), QStringLiteral("Account"), QStringLiteral("4")));
        QVERIFY(!othersMayUse(folder.file(QStringLiteral("DSN4.dsn"))));

        // The per-user folder seeded from a shipped folder whose files everyone may read.
        QTemporaryDir user;
        const QString userFolder = user.filePath(QStringLiteral("Vandrel/Vandrel"));
        // Seeds a nested folder that does not exist yet, while the umask of 022 is still in force.
        seedUserFolder(TestProgramFolder::shippedFolder(), userFolder);
        ::umask(previous);
        // The created folder itself, and not only the files in it, is closed to group and others.
        QVERIFY(!othersMayUse(userFolder));
        for (const QString &file : {QStringLiteral("SettingsDB.mdb"), QStringLiteral("BounceDB.mdb"),
                                    QStringLiteral("Email.mdb"), QStringLiteral("vandrel.ini"),
                                    QStringLiteral("HelpFiles"), QStringLiteral("HelpFiles/help.index.htm")}) {
            QVERIFY2(QFileInfo::exists(userFolder + QLatin1Char('/') + file), qPrintable(file));
            QVERIFY2(!othersMayUse(userFolder + QLatin1Char('/') + file), qPrintable(file));
        }
        QVERIFY(seam.shown.isEmpty());
    }

    // Lookups that ignore letter case do so in every alphabet; stored texts keep their case.
    void equalIgnoringCase_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("looked");
        QTest::addColumn<bool>("found");
        // Each row stores a text in AccountName and Email, then looks it up in a second spelling;
        // found tells whether that row must come back.
        QTest::newRow("ASCII") << QStringLiteral("Sales") << QStringLiteral("sALES") << true;
        QTest::newRow("umlaut") << QStringLiteral("\u00c4rger") << QStringLiteral("\u00e4RGER") << true;
        QTest::newRow("acute at the end") << QStringLiteral("Caf\u00e9") << QStringLiteral("CAF\u00c9") << true;
        QTest::newRow("Greek") << QStringLiteral("\u03a3\u03bf\u03c6\u03af\u03b1") << QStringLiteral("\u03a3\u039f\u03a6\u038a\u0391") << true;
        QTest::newRow("Cyrillic") << QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442") << QStringLiteral("\u043f\u0420\u0418\u0432\u0435\u0442") << true;
        // A lower sharp s against the capital sharp s must fold to equal.
        QTest::newRow("sharp s capital") << QStringLiteral("Stra\u00dfe") << QStringLiteral("STRA\u1e9eE") << true;
        // A letter outside the basic plane is a surrogate pair in QString and must fold as one
        // character, while the trailing x and X fold as ASCII.
        QTest::newRow("outside the basic plane") << QStringLiteral("\U00010400x") << QStringLiteral("\U00010428X") << true;
        // An accent is not a difference in case, so é and e do not match.
        QTest::newRow("accent is no case") << QStringLiteral("Caf\u00e9") << QStringLiteral("Cafe") << false;
        QTest::newRow("other letter same length") << QStringLiteral("\u00c4rger") << QStringLiteral("\u00d6rger") << false;
        // The underscore and the percent sign are compared as plain characters, not as LIKE
        // wildcards, so a_b% does not match AxB%.
        QTest::newRow("wildcards are letters") << QStringLiteral("a_b%\u00e9") << QStringLiteral("AxB%\u00c9") << false;
        // A backslash is matched literally as well.
        QTest::newRow("wildcards found as typed") << QStringLiteral("a_b%\\\u00e9") << QStringLiteral("A_B%\\\u00c9") << true;
    }

    void equalIgnoringCase()
    {
        QFETCH(QString, stored);
        QFETCH(QString, looked);
        QFETCH(bool, found);
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateMDBandDSN(QStringLiteral("1")));
        QSqlDatabase db = openFileDataSource(fileDsnConnectionString(folder.file(QStringLiteral("DSN1.dsn"))),
                                             QStringLiteral("admin"), databasePassword());
        // Two rows share the AccountName but differ in Email. Only the row whose Email equals the
        // stored text may match, so a count of 1 shows that both conditions were applied.
        for (const QString &email : {stored, QStringLiteral("other")})
            insertRow(db, QStringLiteral("tblAddresses"),
                      {{QStringLiteral("AccountName"), stored}, {QStringLiteral("Email"), email},
                       {QStringLiteral("Rate"), 1}});
        // A row counts only when both AccountName and Email equal the looked-for text, ignoring
        // case.
        const Snapshot rows = selectEqualIgnoringCase(db, QStringLiteral("Select AccountName, Email from tblAddresses"),
                                                      {{QStringLiteral("AccountName"), looked},
                                                       {QStringLiteral("Email"), looked}});
        closeDatabase(db);
        QCOMPARE(rows.rowCount(), found ? 1 : 0);
        // The returned Email keeps the case it was stored with.
        if (found)
            QCOMPARE(rows.value(0, QStringLiteral("Email")).toString(), stored);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestDataStore)
#include "tst_datastore.moc"

#include "CDBConnection.h"
#include "DataSources.h"
#include "InstallSettings.h"
#include "PasswordProtection.h"
#include "ProgramFolder.h"
#include "Query.h"
#include "ScriptedMessageSeam.h"
#include "TestProgramFolder.h"
#include "VandrelError.h"

#include <QtTest>

namespace {

QString databasePassword()
{
    return InstallSettings::databasePassword();
}

// A holder whose open fails with a chosen error.
class FailingConnection : public CDBConnection
{
public:
    explicit FailingConnection(VandrelError error) : m_error(std::move(error)) {}

protected:
    QSqlDatabase openDatabase(const QString &, const QString &, const QString &) override
    {
        throw VandrelException(m_error);
    }

private:
    VandrelError m_error;
};

} // namespace

class TestDataStore : public QObject
{
    Q_OBJECT

private slots:
    void dataSourceFileIsWrittenByteForByte()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateDSN(QStringLiteral(" DSN "), QStringLiteral("Account"), QStringLiteral(" 7 ")));
        QFile file(folder.file(QStringLiteral("DSN7.dsn")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray dir = folder.path().toLocal8Bit();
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
        QCOMPARE(bytes.count("\r\n"), 13);
        QVERIFY(!bytes.contains(databasePassword().toLocal8Bit()));
        QVERIFY(!bytes.toUpper().contains("PWD"));
        QVERIFY(seam.shown.isEmpty());
    }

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
        QFile stale(leftover + QStringLiteral("-wal"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        QVERIFY(CreateMDBandDSN(QStringLiteral("7")));
        QFile made(leftover), templ(folder.file(QStringLiteral("BounceDB.mdb")));
        QVERIFY(made.open(QIODevice::ReadOnly) && templ.open(QIODevice::ReadOnly));
        QCOMPARE(made.readAll(), templ.readAll());
        QVERIFY(!QFileInfo::exists(leftover + QStringLiteral("-wal")));
        QFile dsn(folder.file(QStringLiteral("DSN7.dsn")));
        QVERIFY(dsn.open(QIODevice::ReadOnly));
        QVERIFY(dsn.readAll().endsWith("/Account7.mdb\r\n"));

        // The new database opens and holds the template's empty tables.
        CDBConnection holder;
        holder.OpenConnection(QStringLiteral("DSN7.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(holder.isOpen());
        QCOMPARE(selectSnapshot(holder.ConnBounce, QStringLiteral("Select * from tblAddresses")).rowCount(), 0);
        QVERIFY(seam.shown.isEmpty());
    }

    void missingTemplateCreatesNothing()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(QFile::remove(folder.file(QStringLiteral("BounceDB.mdb"))));
        QVERIFY(!CreateMDBandDSN(QStringLiteral("3")));
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, MsgIcon::None);
        QCOMPARE(seam.shown[0].buttons, MsgButtons::Ok);
        QCOMPARE(seam.shown[0].text, QStringLiteral("Files missing in the application installation\r"
                                                    "Please reinstall the program or contact for Customer Help!"));
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("Account3.mdb"))));
        QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("DSN3.dsn"))));
    }

    void processDsnName()
    {
        QCOMPARE(GetProcessDSNForAccount(QStringLiteral("12")), QStringLiteral("DSN12.dsn"));
    }

    void openHolderIgnoresSecondOpen()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()));
        QVERIFY(CreateMDBandDSN(QStringLiteral("1")));
        CDBConnection holder;
        QVERIFY(!holder.isOpen());
        QVERIFY(holder.strConnDSN.isEmpty());
        holder.OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(holder.isOpen());
        const QString firstName = holder.ConnBounce.connectionName();
        holder.OpenConnection(QStringLiteral("DSN1.dsn"), QStringLiteral("admin"), databasePassword());
        QCOMPARE(holder.strConnDSN, QStringLiteral("Settings.dsn"));
        QCOMPARE(holder.ConnBounce.connectionName(), firstName);
        QCOMPARE(selectSnapshot(holder.ConnBounce, QStringLiteral("Select * from tblSettings")).rowCount(), 1);
        holder.CloseConnection();
        QVERIFY(!holder.isOpen());
        QVERIFY(holder.strConnDSN.isEmpty());
        QVERIFY(!holder.ConnBounce.isValid());
        QVERIFY(seam.shown.isEmpty());
    }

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
        QCOMPARE(seam.shown[0].text.count(QLatin1Char('\r')), 1);
        QVERIFY(!seam.shown[0].text.contains(databasePassword()));

        // A missing data-source file is reported the same way.
        seam.clear();
        holder.OpenConnection(QStringLiteral("Nothing.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(!holder.isOpen());
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].text, QStringLiteral("Runtime Error #  1000053\rData source file not found: ")
                                         + folder.file(QStringLiteral("Nothing.dsn")));
    }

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
        FailingConnection holder({number, QStringLiteral("injected"), QStringLiteral("test"), helpContext});
        holder.strConnDSN = QStringLiteral("Before.dsn");
        holder.OpenConnection(QStringLiteral("DSN1.dsn"), QStringLiteral("admin"), QString());
        QVERIFY(!holder.isOpen());
        QCOMPARE(holder.strConnDSN, QStringLiteral("Before.dsn"));
        QCOMPARE(seam.shown.size(), shown ? 1 : 0);
    }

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
        const Snapshot found = selectSnapshot(
            holder.ConnBounce,
            QStringLiteral("Select * from tblAddresses where AccountName = ? and Email = ?"),
            {QStringLiteral("o'brien; drop table X"), QStringLiteral("john.doe@example.com")});
        QCOMPARE(found.rowCount(), 1);
        QCOMPARE(found.value(0, QStringLiteral("email")).toString(), QStringLiteral("John.Doe@Example.COM"));
        QCOMPARE(toInt16(found.value(0, QStringLiteral("Rate"))), qint16(1));
    }

    void accountNumbersAreNeverReused()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()));
        CDBConnection holder;
        holder.OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"), databasePassword());
        QVERIFY(holder.isOpen());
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

    void shippedSettingsRow()
    {
        TestProgramFolder folder;
        ScriptedMessageSeam seam;
        QVERIFY(CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()));
        CDBConnection holder;
        holder.OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"), databasePassword());
        const Snapshot row = selectSnapshot(holder.ConnBounce, QStringLiteral("Select * from tblSettings"));
        QCOMPARE(row.rowCount(), 1);
        const QList<std::pair<const char *, int>> expected = {
            {"OutSMTP", 25}, {"IncommingPOP3", 110}, {"ServerTimeOut", 30}, {"MinTask", 0},
            {"Active", 0},   {"CheckMail", 10},      {"DisplayMail", 1000}};
        for (const auto &[field, value] : expected)
            QCOMPARE(int(toInt16(row.value(0, QLatin1String(field)))), value);
    }

    void passwordProtection()
    {
        TestProgramFolder folder;
        const QString secret = QStringLiteral("p\u00e4ss;word'\"");
        const QString stored = PasswordProtection::protect(secret);
        QVERIFY(PasswordProtection::isProtected(stored));
        QVERIFY(!stored.contains(secret));
        QVERIFY(stored != PasswordProtection::protect(secret));   // fresh nonce each time
        QCOMPARE(PasswordProtection::unprotect(stored), secret);
        QCOMPARE(PasswordProtection::unprotect(PasswordProtection::protect(QString())), QString());

        // A value written by an earlier installation is used unchanged.
        QCOMPARE(PasswordProtection::unprotect(QStringLiteral("legacy-clear")), QStringLiteral("legacy-clear"));

        const QFileInfo key(folder.file(QStringLiteral("test-password.key")));
        QVERIFY(key.exists());
        QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());

        // A damaged value fails loudly instead of logging in with garbage.
        QString damaged = stored;
        const int inNonce = QStringLiteral("vdp1:").size() + 4;
        damaged[inNonce] = damaged[inNonce] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QVERIFY_THROWS_EXCEPTION(VandrelException, PasswordProtection::unprotect(damaged));
    }
};

QTEST_GUILESS_MAIN(TestDataStore)
#include "tst_datastore.moc"

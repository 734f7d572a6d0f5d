// Times the export of N addresses (default 100000) to each medium, through the export button
// (selection, writer, messages) as the program runs it: text files, a new database file, a
// column of an existing database file, and a column of a server table on PostgreSQL and on
// MariaDB started on loopback. Also times the live counts of the export frame (by recurrence;
// permanent or by recurrence), the selection alone and the delete of the exported rows.
#include "bench/common/BenchCommon.h"
#include "data/BouncedAddressStore.h"
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "tests/support/DatabaseServer.h"
#include "export/ExportController.h"
#include "data/InstallSettings.h"
#include "data/Query.h"
#include "tests/support/ScriptedMessageSeam.h"
#include "kit/StatusWindow.h"
#include "tests/support/TestProgramFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

class BenchFrame : public ExportFrame
{
public:
    ExportChoices choices;
    ExportChoices exportChoices() const override { return choices; }
    void setExportControlsEnabled(bool) override {}
    void focusLocationBox(LocationBox) override {}
};

// No check runs; the status window is the real one, as the program shows it.
class BenchHost : public ExportHost
{
public:
    bool CheckingRunning() const override { return false; }
    void CancelCheckingMail() override {}
    void ShowStatusWindow(const QString &message) override { status.show(message); }
    void HideStatusWindow() override { status.hide(); }
    void setProgramWindowsEnabled(bool) override {}
    void holdShutDownTimer() override {}
    void releaseShutDownTimer() override { status.hide(); }

    StatusWindow status;
};

void seed(int count)
{
    QSqlDatabase db = DisplayConnection().ConnBounce;
    inTransaction(db, [&] {
        executeStatement(db, QStringLiteral("Delete from tblAddresses"));
        for (int i = 0; i < count; ++i)
            insertRow(db, QStringLiteral("tblAddresses"),
                      {{QStringLiteral("AccountName"), QStringLiteral("Bench")},
                       {QStringLiteral("Email"), QStringLiteral("bounced.address%1@mail%2.example.org").arg(i).arg(i % 97)},
                       {QStringLiteral("Rate"), 1 + i % 7},
                       {QStringLiteral("BounceClass"), i % 5 == 0 ? QStringLiteral("hard") : QStringLiteral("soft")}});
    });
}

void print(const QString &what, int count, double seconds)
{
    QTextStream(stdout) << what.leftJustified(42) << QString::number(seconds, 'f', 3).rightJustified(8)
                        << " s" << QString::number(count / seconds, 'f', 0).rightJustified(10)
                        << " addresses/s" << Qt::endl;
}

// The writer alone on a selection already taken, and then the whole export button (selection,
// writer, messages).
void timeMedium(const QString &what, ExportController &controller, const ExportChoices &choices,
                ScriptedMessageSeam &seam, const ExportSelection &selection)
{
    seam.clear();
    QElapsedTimer timer;
    timer.start();
    const bool written = controller.writerFor(choices)->write(selection);
    const double writer = timer.nsecsElapsed() / 1e9;
    if (!written)
        Bench::die("export_bench", what + QStringLiteral(" failed: ") + seam.texts().join(QStringLiteral(" / ")));
    print(what + QStringLiteral(", writer"), selection.rowCount(), writer);

    seam.clear();
    timer.restart();
    controller.exportAddresses();
    const double whole = timer.nsecsElapsed() / 1e9;
    // The export's one box ends with its outcome.
    if (seam.texts().isEmpty() || !seam.texts().last().endsWith(QLatin1String("Export Successful!")))
        Bench::die("export_bench", what + QStringLiteral(" failed: ") + seam.texts().join(QStringLiteral(" / ")));
    print(what + QStringLiteral(", whole export"), selection.rowCount(), whole);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    TestProgramFolder folder;
    ScriptedMessageSeam seam;
    if (!CreateMDBandDSN(QStringLiteral("1")))
        Bench::die("export_bench", QStringLiteral("cannot create the account database"));
    DisplayConnection().OpenConnection(QStringLiteral("DSN1.dsn"), QStringLiteral("admin"),
                                       InstallSettings::databasePassword());
    seed(count);

    BenchFrame frame;
    BenchHost host;
    ExportController controller(frame, host);
    QTemporaryDir target;
    frame.choices.option = 0;
    frame.choices.location = target.path();
    frame.choices.createAccessLocation = target.path();
    int stamp = 0;
    // Each export gets a time stamp of its own, so none asks to overwrite.
    controller.setClock([&] { return QDateTime(QDate(2024, 1, 5), QTime(1, 0, 0)).addSecs(++stamp); });

    QTextStream(stdout) << count << " addresses" << Qt::endl;
    QElapsedTimer timer;
    // What a click on the recurrence spin costs: the frame counts again for the new value.
    constexpr int kClicks = 20;
    timer.start();
    using Rule = BouncedAddressStore::ExportRule;
    for (const auto &[rule, name] : {std::pair{Rule::RateAtLeast, QStringLiteral("recurrence count, one spin click")},
                                     std::pair{Rule::PermanentOrRateAtLeast,
                                               QStringLiteral("permanent or recurrence count, one click")}}) {
        timer.restart();
        for (int rate = 1; rate <= kClicks; ++rate)
            BouncedAddressStore::countForExport(DisplayConnection().ConnBounce, rule, qint16(rate));
        QTextStream(stdout) << name.leftJustified(42)
                            << QString::number(timer.nsecsElapsed() / 1e6 / kClicks, 'f', 1).rightJustified(8)
                            << " ms" << Qt::endl;
    }
    timer.restart();
    const ExportSelection selection = BouncedAddressStore::selectForExport(DisplayConnection().ConnBounce, Rule::All, 5);
    print(QStringLiteral("selection alone"), selection.rowCount(), timer.nsecsElapsed() / 1e9);

    frame.choices.medium = ExportMedium::TextFiles;
    timeMedium(QStringLiteral("text files"), controller, frame.choices, seam, selection);

    frame.choices.medium = ExportMedium::NewDatabase;
    timeMedium(QStringLiteral("new database file"), controller, frame.choices, seam, selection);

    // The existing database: the one just made, its table and column.
    const QDir made(target.path());
    const QString existing = made.filePath(made.entryList({QStringLiteral("*.mdb")}).value(0));
    frame.choices.medium = ExportMedium::ExistingDatabase;
    frame.choices.existing = {existing, QString(), QStringLiteral("tblEmailAddresses"), QStringLiteral("Email")};
    timeMedium(QStringLiteral("existing database file"), controller, frame.choices, seam, selection);

    for (auto kind : {DatabaseServer::Kind::PostgreSql, DatabaseServer::Kind::MariaDb}) {
        auto server = DatabaseServer::create(kind);
        if (!server->start()
            || !server->execute(QStringLiteral("CREATE TABLE bounced (id integer, email varchar(120))")))
            Bench::die("export_bench", server->errorString());
        folder.setInstallSetting(QStringLiteral("Database/ServerExportDriver"), server->driverName());
        frame.choices.medium = ExportMedium::ServerDatabase;
        frame.choices.server = {true, server->host() + QLatin1Char(',') + QString::number(server->port()),
                                server->user(), server->password(), server->database(),
                                QStringLiteral("bounced"), QStringLiteral("email")};
        timeMedium(QStringLiteral("server table, ") + server->name(), controller, frame.choices, seam, selection);
        const QString rows = server->query(QStringLiteral("SELECT count(*) FROM bounced")).value(0);
        if (rows.toInt() != 2 * count)
            Bench::die("export_bench", QStringLiteral("the server holds %1 rows").arg(rows));
    }

    timer.restart();
    const int deleted = BouncedAddressStore::deleteExported(DisplayConnection().ConnBounce, selection);
    print(QStringLiteral("delete of the exported rows"), deleted, timer.nsecsElapsed() / 1e9);
    QTextStream(stdout) << "peak memory " << Bench::peakMemoryKb() << " kB" << Qt::endl;
    DisplayConnection().CloseConnection();
    return 0;
}

// Measures the recognisers and the address store:
//   bench_recognition [folder of message files]
// Without a folder the project's fixture bounces are used. Each file is handed whole to the
// classifiers as the body and as the part text (more text than the scan hands them), so the
// figures are an upper bound of the recognition cost per message.
#include "engine/AddressStore.h"
#include "engine/BounceRecognition.h"
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/Query.h"
#include "tests/support/ScriptedMessageSeam.h"
#include "tests/support/TestProgramFolder.h"
#include "engine/TextRoutines.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

namespace {

const QString kAccount = QStringLiteral("Bench");
const QString kOwn = QStringLiteral("bounces@lists.example.org");

QStringList loadTexts(const QString &folder)
{
    QStringList texts;
    QDirIterator it(folder, {QStringLiteral("*.txt"), QStringLiteral("*.eml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString text = QString::fromUtf8(file.readAll());
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        texts << text;
    }
    return texts;
}

// The same report-only context the scan would use, minus the database: recognition alone.
int recogniseAll(const QStringList &texts, const StoreContext &ctx)
{
    int found = 0;
    for (const QString &text : texts) {
        if (IsReplyMail(text))
            continue;
        if (addressFound(CheckForMailAddressInBodyAndStoreIfAny(ctx, kAccount, text, kOwn))
            || addressFound(CheckMailInMIMEDeliveryAndStoreIfAny(ctx, kAccount, text, kOwn))
            || addressFound(CheckMailInMIMERFCAndStoreIfAny(ctx, kAccount, text, kOwn)))
            ++found;
    }
    return found;
}

void report(const char *what, qint64 count, qint64 nanoseconds, const char *unit)
{
    const double seconds = double(nanoseconds) / 1e9;
    std::printf("%-58s %10lld %s in %7.3f s = %12.0f %s/s\n", what, (long long)count, unit, seconds,
                double(count) / seconds, unit);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ScriptedMessageSeam seam;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral(VANDREL_TEST_SOURCE_DIR "/fixtures/recognition");
    const QStringList texts = loadTexts(folder);
    if (texts.isEmpty()) {
        std::fprintf(stderr, "no messages in %s\n", qPrintable(folder));
        return 1;
    }
    qint64 characters = 0;
    for (const QString &t : texts)
        characters += t.size();
    std::printf("%lld messages, %lld characters, from %s\n", (long long)texts.size(),
                (long long)characters, qPrintable(folder));

    TestProgramFolder programFolder;
    if (!CreateMDBandDSN(QStringLiteral("1")))
        return 1;
    QSqlDatabase db = openFileDataSource(
        fileDsnConnectionString(programFolder.file(QStringLiteral("DSN1.dsn"))),
        QStringLiteral("admin"), InstallSettings::databasePassword());

    // Recognition with a store on a closed database: every found address ends in a quiet
    // store failure, so the figure is the text work alone.
    {
        const StoreContext closed{QSqlDatabase(), {}};
        const int rounds = qMax(1, int(20000000 / qMax<qint64>(1, characters)));
        QElapsedTimer timer;
        timer.start();
        int found = 0;
        for (int r = 0; r < rounds; ++r)
            found = recogniseAll(texts, closed);
        report("recognition only (messages)", qint64(rounds) * texts.size(), timer.nsecsElapsed(), "msg");
        std::printf("  addresses found in %d of %lld messages\n", found, (long long)texts.size());
        seam.clear();
    }

    // Worst case: texts full of passed-over "To:" and address-free lines, at the size of a
    // part and at the size of a large body (the body has no size bound; the cost grows with
    // its length, not faster).
    for (const qsizetype size : {qsizetype(65534), qsizetype(1000000)}) {
        QString worst;
        while (worst.size() < size)
            worst += QStringLiteral("Delivered-To: x\r\nRCPT To: none\r\n");
        worst.truncate(size);
        const StoreContext closed{QSqlDatabase(), {}};
        const int rounds = int(13000000 / size);
        QElapsedTimer timer;
        timer.start();
        for (int r = 0; r < rounds; ++r)
            recogniseAll({worst}, closed);
        const QByteArray what = QStringLiteral("worst case, %1 characters (messages)").arg(size).toLatin1();
        report(what.constData(), rounds, timer.nsecsElapsed(), "msg");
    }

    // The store: autocommit as the data-source file sets it up, then inside one transaction.
    const int addresses = 5000;
    {
        const StoreContext ctx{db, {}};
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < addresses; ++i)
            StoreAddressInDatabase(ctx, kAccount, QStringLiteral("member%1@example.com").arg(i % 2500));
        report("store, autocommit (addresses, half of them repeats)", addresses, timer.nsecsElapsed(), "addr");
    }
    {
        const StoreContext ctx{db, {}};
        QElapsedTimer timer;
        timer.start();
        inTransaction(db, [&] {
            for (int i = 0; i < addresses; ++i)
                StoreAddressInDatabase(ctx, kAccount, QStringLiteral("other%1@example.com").arg(i % 2500));
        });
        report("store, one transaction (addresses, half of them repeats)", addresses, timer.nsecsElapsed(), "addr");
    }
    // Letters outside ASCII are looked up by a pattern and compared in code. The index serves
    // the part of the address before the first such letter: late in an address (a domain) it
    // narrows the candidates to a few, early it leaves every address of that first letter.
    struct NonAscii
    {
        const char *what;
        QString account;
        QString address;
    };
    const NonAscii nonAscii[] = {
        {"store, one transaction, letter outside ASCII late in the address", kAccount,
         QStringLiteral("info%1@m\u00fcller.example")},
        {"store, one transaction, letter outside ASCII early in the address", kAccount,
         QStringLiteral("m\u00fcller%1@example.com")},
        {"store, one transaction, letter outside ASCII in the account name", QStringLiteral("\u00c4rger"),
         QStringLiteral("member%1@example.com")},
    };
    for (const NonAscii &run : nonAscii) {
        const StoreContext ctx{db, {}};
        QElapsedTimer timer;
        timer.start();
        inTransaction(db, [&] {
            for (int i = 0; i < addresses; ++i)
                StoreAddressInDatabase(ctx, run.account, run.address.arg(i % 2500));
        });
        report(run.what, addresses, timer.nsecsElapsed(), "addr");
    }
    const Snapshot check = selectSnapshot(db, QStringLiteral("Select Count(*), Sum(Rate) from tblAddresses"));
    std::printf("  rows %d, total Rate %d, error boxes %lld\n", check.value(0, 0).toInt(),
                check.value(0, 1).toInt(), (long long)seam.shown.size());
    closeDatabase(db);
    return 0;
}

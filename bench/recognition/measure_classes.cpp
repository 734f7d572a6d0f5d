// Measures the classes the precise recognition gives failed recipients, on a folder of real
// bounces whose expected.tsv labels each recipient (gone, not-gone, complaint, ambiguous):
//   measure_classes <folder> [--verbose]
// Over the recipients the recognition finds rightly, prints how many of each class carry each
// label, the share of "hard" that are gone and the share of gone that are "hard". --verbose
// lists every recipient where "hard" and gone disagree, with the diagnostic kept for it.
#include "bench/recognition/SampleFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {

const QString kOwn = QStringLiteral("bounces@lists.example.org");
const char *const kLabels[] = {"gone", "not-gone", "complaint", "ambiguous"};
const BounceClass kClasses[] = {BounceClass::Hard, BounceClass::Soft, BounceClass::Policy, BounceClass::Complaint,
                                BounceClass::Unknown};

// Recipients by class name, then by label.
using Table = QMap<QString, QMap<QString, int>>;

void printTable(const Table &table)
{
    std::printf("%-10s", "class");
    for (const char *label : kLabels)
        std::printf(" %10s", label);
    std::printf("\n");
    for (BounceClass c : kClasses) {
        const QString name = bounceClassName(c);
        std::printf("%-10s", qPrintable(name));
        for (const char *label : kLabels)
            std::printf(" %10d", table.value(name).value(QLatin1String(label)));
        std::printf("\n");
    }
}

int sumOf(const QMap<QString, int> &counts)
{
    int sum = 0;
    for (int n : counts)
        sum += n;
    return sum;
}

int goneTotal(const Table &table)
{
    int sum = 0;
    for (const QMap<QString, int> &byLabel : table)
        sum += byLabel.value(QStringLiteral("gone"));
    return sum;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: measure_classes <folder> [--verbose]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const bool verbose = argc > 2 && QByteArray(argv[2]) == "--verbose";
    const QMap<QString, Expectation> expected = readExpectations(folder.filePath(QStringLiteral("expected.tsv")));

    Table table;
    for (const QString &name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        const auto e = expected.constFind(name);
        if (e == expected.constEnd())
            continue;
        const Sample s = loadSample(folder.filePath(name));
        const PreciseVerdict verdict = recognisePrecisely(s.headers, s.body, s.parts, kOwn);
        for (const FailedRecipient &r : verdict.recipients) {
            const QString address = r.address.toLower();
            if (!e->labels.contains(address))
                continue;
            const QString label = e->labels.value(address);
            const QString className = bounceClassName(r.bounceClass);
            ++table[className][label];
            const bool hard = r.bounceClass == BounceClass::Hard;
            if (verbose && hard != (label == QLatin1String("gone")))
                std::printf("%-14s %-9s %-10s %-36s %-7s [%s]\n", qPrintable(name), qPrintable(label), qPrintable(className),
                            qPrintable(address), qPrintable(r.status), qPrintable(r.diagnostic));
        }
    }
    if (verbose)
        std::printf("\n");
    printTable(table);
    const int hard = sumOf(table.value(QStringLiteral("hard")));
    const int hardGone = table.value(QStringLiteral("hard")).value(QStringLiteral("gone"));
    const int gone = goneTotal(table);
    std::printf("\nhard that are gone: %d of %d (%.1f%%)\n", hardGone, hard, 100.0 * hardGone / qMax(1, hard));
    std::printf("gone that are hard: %d of %d (%.1f%%)\n", hardGone, gone, 100.0 * hardGone / qMax(1, gone));
    return 0;
}

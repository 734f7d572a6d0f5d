// Measures the precise recognition on a folder of real bounces:
//   measure_recognition <folder> [--verbose]
// The folder holds raw messages (*.txt) and expected.tsv: file, failed recipients (lower case,
// comma-separated), P or T. Each message goes through the POP3 component's MIME mapping as the
// scan gets it, then through the precise stage alone. Prints, over the expected recipients,
// how many were found (right), how many found addresses were not expected (wrong), how many
// were not found (missed), whether permanent/temporary agrees, and the stage's time per
// message. Then the same figures for the older rules alone and for the scan's precise mode
// (the older rules reading what the precise stage does not recognise).
#include "bench/recognition/SampleFolder.h"
#include "data/AddressForm.h"
#include "engine/ArchivedMessageRecogniser.h"
#include "engine/pop3/Pop3Component.h"
#include "engine/recognition/PreciseRecognition.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSet>
#include <cstdio>

namespace {

const QString kOwn = QStringLiteral("bounces@lists.example.org");
PreciseVerdict recognise(const Sample &s)
{
    return recognisePrecisely(s.headers, s.body, s.parts, kOwn);
}

struct Tally
{
    int right = 0, wrong = 0, missed = 0, unexpected = 0;

    void add(const QSet<QString> &found, const Expectation *expected)
    {
        if (!expected) {
            unexpected += int(found.size());
            return;
        }
        for (const QString &a : expected->recipients)
            found.contains(a) ? ++right : ++missed;
        for (const QString &a : found)
            if (!expected->recipients.contains(a))
                ++wrong;
    }
    void print(const char *what) const
    {
        std::printf("%-28s right %4d (%.1f%%), wrong %3d (%.1f%% of stored), missed %3d, "
                    "stored without expectation %d\n",
                    what, right, 100.0 * right / qMax(1, right + missed), wrong, 100.0 * wrong / qMax(1, right + wrong),
                    missed, unexpected);
    }
};

// A message whose stored addresses differ from the expected ones, one line.
void printDifferences(const QString &name, const QSet<QString> &stored, const Expectation *expected)
{
    QStringList notes;
    for (const QString &a : stored)
        if (!expected || !expected->recipients.contains(a))
            notes << QStringLiteral("wrong %1").arg(a);
    if (expected)
        for (const QString &a : expected->recipients)
            if (!stored.contains(a))
                notes << QStringLiteral("missed %1").arg(a);
    if (!notes.isEmpty())
        std::printf("  scan: %-18s %s\n", qPrintable(name), qPrintable(notes.join(QLatin1String("; "))));
}

// What a scan stores for each message, read the way a scan reads it (the precise stage, then
// the older rules with their check, each address through the store's own form): in
// Mode=rules and in the default mode, side by side.
void compareWithRules(const QVector<Sample> &samples, const QMap<QString, Expectation> &expected)
{
    ArchivedMessageRecogniser recogniser;
    Tally rules, precise;
    for (const Sample &s : samples) {
        const auto e = expected.constFind(s.name);
        const Expectation *expectation = e == expected.constEnd() ? nullptr : &*e;
        for (bool preciseMode : {false, true}) {
            QSet<QString> stored;
            for (const ArchivedAddress &a : recogniser.recognise(s.raw, kOwn, preciseMode).addresses)
                stored.insert(a.address.toLower());
            (preciseMode ? precise : rules).add(stored, expectation);
            if (preciseMode)
                printDifferences(s.name, stored, expectation);
        }
    }
    std::printf("\nStored, as a scan stores them:\n");
    rules.print("Mode=rules");
    precise.print("Mode=precise (with rules)");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: measure_recognition <folder> [--verbose]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const bool verbose = argc > 2 && QByteArray(argv[2]) == "--verbose";
    // One message in detail: measure_recognition <folder> <file>
    if (argc > 2 && !verbose) {
        const Sample s = loadSample(QDir(QString::fromLocal8Bit(argv[1])).filePath(QString::fromLocal8Bit(argv[2])));
        std::printf("headers:\n%s\nbody:\n%s\n", qPrintable(s.headers), qPrintable(s.body));
        for (const MessagePartText &p : s.parts)
            std::printf("part %s, %d characters\n", qPrintable(p.subtype), int(p.text.size()));
        const PreciseVerdict v = recognise(s);
        std::printf("verdict %s %s\n", qPrintable(verdictKindName(v.kind)), qPrintable(v.format));
        for (const FailedRecipient &r : v.recipients)
            std::printf("    %s %s %s %s [%s]\n", qPrintable(r.address), qPrintable(bounceClassName(r.bounceClass)),
                        r.temporary ? "T" : "P", qPrintable(r.status), qPrintable(r.diagnostic));
        return 0;
    }
    const QMap<QString, Expectation> expected = readExpectations(folder.filePath(QStringLiteral("expected.tsv")));

    QVector<Sample> samples;
    for (const QString &name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        samples.append(loadSample(folder.filePath(name)));

    int right = 0, wrong = 0, missed = 0, agree = 0, disagree = 0, unexpectedStores = 0;
    QMap<QString, int> formats;
    for (const Sample &s : samples) {
        const PreciseVerdict verdict = recognise(s);
        formats[verdict.format.isEmpty() ? verdictKindName(verdict.kind) : verdict.format]++;
        QSet<QString> found;
        bool foundTemporary = false;
        for (const FailedRecipient &r : verdict.recipients) {
            found.insert(AddressForm::stored(r.address).toLower());
            foundTemporary = foundTemporary || r.temporary;
        }
        const auto e = expected.constFind(s.name);
        QStringList notes;
        if (e == expected.constEnd()) {
            unexpectedStores += found.size();
            if (!found.isEmpty())
                notes << QStringLiteral("stored without expectation: %1").arg(QStringList(found.values()).join(QLatin1Char(',')));
        } else {
            for (const QString &a : e->recipients) {
                if (found.contains(a)) {
                    ++right;
                    const FailedRecipient *r = nullptr;
                    for (const FailedRecipient &f : verdict.recipients)
                        if (AddressForm::stored(f.address).toLower() == a)
                            r = &f;
                    if (r && r->temporary == e->temporary)
                        ++agree;
                    else {
                        ++disagree;
                        notes << QStringLiteral("P/T differs for %1").arg(a);
                    }
                } else {
                    ++missed;
                    notes << QStringLiteral("missed %1").arg(a);
                }
            }
            for (const QString &a : found)
                if (!e->recipients.contains(a)) {
                    ++wrong;
                    notes << QStringLiteral("wrong %1").arg(a);
                }
        }
        if (verbose || !notes.isEmpty()) {
            std::printf("%-18s %-16s %s\n", qPrintable(s.name), qPrintable(verdict.format), qPrintable(notes.join(QLatin1String("; "))));
            if (verbose)
                for (const FailedRecipient &r : verdict.recipients)
                    std::printf("    %s %s %s %s [%s]\n", qPrintable(r.address), qPrintable(bounceClassName(r.bounceClass)),
                                r.temporary ? "T" : "P", qPrintable(r.status), qPrintable(r.diagnostic));
        }
    }
    const int expectedTotal = right + missed;
    std::printf("\n%d messages, %d expected recipients\n", int(samples.size()), expectedTotal);
    std::printf("right  %4d  (%.1f%% of expected)\n", right, 100.0 * right / qMax(1, expectedTotal));
    std::printf("wrong  %4d  (%.1f%% of stored)\n", wrong, 100.0 * wrong / qMax(1, right + wrong));
    std::printf("missed %4d\n", missed);
    std::printf("P/T agrees for %d of %d right recipients\n", agree, agree + disagree);
    std::printf("stored on messages without expectation: %d\n", unexpectedStores);
    for (auto it = formats.constBegin(); it != formats.constEnd(); ++it)
        std::printf("  %-20s %d\n", qPrintable(it.key()), it.value());

    compareWithRules(samples, expected);

    // Time of the stage alone, on texts already mapped.
    const int rounds = 200;
    QElapsedTimer timer;
    timer.start();
    int sink = 0;
    for (int r = 0; r < rounds; ++r)
        for (const Sample &s : samples)
            sink += int(recognise(s).recipients.size());
    const double stageMicroseconds = double(timer.nsecsElapsed()) / 1000.0 / (double(rounds) * samples.size());
    // The mapping, for scale.
    QVector<QByteArray> raw;
    for (const QString &name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            raw << f.readAll();
    }
    timer.restart();
    for (int r = 0; r < 20; ++r)
        for (const QByteArray &b : raw) {
            CPop3Message m;
            parsePop3Message(b.constData(), b.size(), m);
        }
    const double parseMicroseconds = double(timer.nsecsElapsed()) / 1000.0 / (20.0 * raw.size());
    std::printf("\nprecise stage: %.1f us/message; MIME mapping: %.1f us/message (%d)\n", stageMicroseconds,
                parseMicroseconds, sink);
    return 0;
}

// libFuzzer target over the reply test, the three classifiers, the text routines and the
// precise recognition. The input is taken as one text (UTF-8) and handed to every routine.
// Addresses that the classifiers accept are really stored, in one account database opened at
// start-up.
#include "data/AddressForm.h"
#include "engine/AddressStore.h"
#include "engine/BounceRecognition.h"
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "engine/recognition/MailAddress.h"
#include "data/MessageSeam.h"
#include "engine/recognition/PreciseRecognition.h"
#include "data/Query.h"
#include "tests/support/TestProgramFolder.h"
#include "engine/TextRoutines.h"

#include <QCoreApplication>
#include <QSet>
#include <cstdio>
#include <cstdlib>

namespace {

// Every classifier stores under this account. kOwn is passed as the own address, which no routine
// may accept as a recipient.
const QString kAccount = QStringLiteral("Fuzz");
const QString kOwn = QStringLiteral("bounces@lists.example.org");

// Nothing these routines do on any input may end in an error report.
class AbortingSeam final : public MessageSeam
{
public:
    // Prints the box's title and text before aborting, so the failing input shows why. The other
    // three seam members abort without printing.
    MsgAnswer showMessage(MsgIcon, MsgButtons, const QString &title, const QString &text,
                          MsgKind, MsgAnswer) override
    {
        std::fprintf(stderr, "unexpected box %s: %s\n", qPrintable(title), qPrintable(text));
        std::abort();
    }
    QString getOpenFileName(const QString &, const QString &, const QString &) override { std::abort(); }
    QString getExistingDirectory(const QString &, const QString &) override { std::abort(); }
    bool openUrl(const QUrl &) override { std::abort(); }
};

// Built once for the whole run and reused by every input: a program folder, the aborting seam, one
// open connection, and the status lines the classifiers raise.
struct Harness
{
    TestProgramFolder folder;
    AbortingSeam seam;
    QSqlDatabase db;
    QStringList statusLines;
    // Counts addresses stored since tblAddresses was last emptied; checkClassifier raises and
    // resets it.
    int storedSinceReset = 0;

    Harness()
    {
        // Installed before the database is created, so any error box during creation also aborts.
        installMessageSeam(&seam);
        // Creates DSN1.dsn in the folder, which is opened next; without it no store could work, so
        // failure aborts.
        if (!CreateMDBandDSN(QStringLiteral("1")))
            std::abort();
        db = openFileDataSource(fileDsnConnectionString(folder.file(QStringLiteral("DSN1.dsn"))),
                                QStringLiteral("admin"), InstallSettings::databasePassword());
    }

    StoreContext context()
    {
        // Keeps only the status message and drops the account and colour. checkClassifier reads
        // the collected lines and clears them.
        return {db, [this](const QString &message, const QString &, qint32) { statusLines << message; }};
    }
};

Harness *harness = nullptr;

// Prints what broke and aborts, which libFuzzer records as a crash for the current input.
void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Characters that must not appear before the @ of an address cut by GetLeftAndMailAddress, as
// checkTextRoutines asserts.
bool isLeftEdge(QChar c)
{
    return TextPosition::isControl(c) || QStringLiteral(" <:;/\\=").contains(c);
}

// Characters that must not appear after the @. Unlike the left set, it includes '>'.
bool isRightEdge(QChar c)
{
    return TextPosition::isControl(c) || QStringLiteral("> :;/\\=<").contains(c);
}

void checkTextRoutines(const QString &text)
{
    QString rest;
    // When found, the result must be a suffix of the text that begins with "To:" in any case.
    // Otherwise rest must stay empty.
    if (FindTo(text, rest)) {
        check(rest.startsWith(QLatin1String("To:"), Qt::CaseInsensitive), "FindTo result begins with To:");
        check(text.endsWith(rest), "FindTo result is a rest of the text");
    } else {
        check(rest.isEmpty(), "FindTo not found is empty");
    }

    QString address;
    if (GetLeftAndMailAddress(text, address)) {
        check(address.contains(QLatin1Char('@')), "address has @");
        check(text.contains(address), "address is cut from the text");
        const qsizetype at = address.indexOf(QLatin1Char('@'));
        for (qsizetype i = 0; i < at; ++i)
            check(!isLeftEdge(address[i]), "no left edge inside the address");
        for (qsizetype i = at + 1; i < address.size(); ++i)
            check(!isRightEdge(address[i]), "no right edge inside the address");
    } else {
        check(address.isEmpty(), "GetLeftAndMailAddress not found is empty");
    }

    if (ProcessLineAndGetEmail(text, address))
        check(address.contains(QLatin1Char('@')), "line address has @");
    else
        check(address.isEmpty(), "ProcessLineAndGetEmail not found is empty");

    // A valid text has exactly one @ and not at index 0, and no brackets. It needs a dot after the
    // @ but not directly after it: "a@.b" fails because indexOf gives 2, which is not greater than
    // at + 1 = 2. It must also differ from kOwn by exact comparison.
    if (IsEmailValid(text, kOwn)) {
        const qsizetype at = text.indexOf(QLatin1Char('@'));
        check(at > 0 && text.indexOf(QLatin1Char('@'), at + 1) < 0, "valid has one @, not first");
        check(!text.contains(QLatin1Char('[')) && !text.contains(QLatin1Char(']')), "valid has no brackets");
        check(text.indexOf(QLatin1Char('.'), at) > at + 1, "valid domain has a dot, not first");
        check(text != kOwn, "valid is not the own address");
    }
}

void checkClassifier(RecognitionResult result)
{
    check(result != RecognitionResult::StoreFailed, "store does not fail");
    // NoAddress must not have raised any status line.
    if (result == RecognitionResult::NoAddress) {
        check(harness->statusLines.isEmpty(), "no status line without an address");
        return;
    }
    // A stored address raises exactly one line, "Saving Email: " plus the address; 14 is the
    // length of that prefix. The address must be at most 100 characters, free of control
    // characters and DEL, unpadded, and unchanged by AddressForm::stored.
    check(harness->statusLines.size() == 1, "one status line per stored address");
    const QString line = harness->statusLines.first();
    check(line.startsWith(QLatin1String("Saving Email: ")), "status line text");
    const QString stored = line.mid(14);
    check(stored.size() <= 100, "stored address at most 100 characters");
    for (QChar c : stored)
        check(c.unicode() >= 32 && c.unicode() != 127, "no control character stored");
    check(stored == stored.trimmed(), "no blank around a stored address");
    check(AddressForm::stored(stored) == stored, "the stored form is stored as it is");
    // Cleared so that the next classifier's line is counted alone.
    harness->statusLines.clear();
    // Keep Rate far from its limit however often the fuzzer repeats an input.
    if (++harness->storedSinceReset >= 10000) {
        executeStatement(harness->db, QStringLiteral("Delete from tblAddresses"));
        harness->storedSinceReset = 0;
    }
}

// The precise stage sees the text as header block, body and each kind of part it reads; what
// it returns must hold whatever the input.
void checkPreciseVerdict(const PreciseVerdict &verdict)
{
    // Each recipient must be plausible and not the own address. Its diagnostic is at most 200
    // characters, and its status is empty or its own leading code. Its class is Complaint exactly
    // in a complaint verdict, and it is unique after lowercasing.
    check(verdict.recipients.size() <= MaxFailedRecipients, "recipients capped");
    const bool namesRecipients = verdict.kind == PreciseVerdict::Bounce || verdict.kind == PreciseVerdict::Complaint;
    check(namesRecipients != verdict.recipients.isEmpty(), "recipients exactly for bounces and complaints");
    QSet<QString> seen;
    for (const FailedRecipient &r : verdict.recipients) {
        check(MailAddress::isPlausible(r.address), "recipient address plausible");
        check(!MailAddress::same(r.address, kOwn), "recipient is not the own address");
        check(r.diagnostic.size() <= 200, "diagnostic shortened");
        check(r.status.isEmpty() || r.status == leadingStatusCode(r.status), "status is a code");
        check((r.bounceClass == BounceClass::Complaint) == (verdict.kind == PreciseVerdict::Complaint),
              "complaint class only in complaints");
        const QString lower = r.address.toLower();
        check(!seen.contains(lower), "each recipient once");
        seen.insert(lower);
    }
}

void checkPrecise(const QString &text)
{
    // The text serves first as both header block and body with no parts. It is then given with an
    // empty header block as the body and as the sole part of each of three subtypes.
    checkPreciseVerdict(recognisePrecisely(text, text, {}, kOwn));
    for (const char *subtype : {"delivery-status", "feedback-report", "rfc822"})
        checkPreciseVerdict(recognisePrecisely(QString(), text, {{QString::fromLatin1(subtype), text}}, kOwn));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The application object and the harness are created once here and never freed; every input
    // reuses them.
    new QCoreApplication(*argc, *argv);
    harness = new Harness;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The bytes are decoded as UTF-8. IsReplyMail's answer is discarded, so it is run only to
    // catch crashes and aborts.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    IsReplyMail(text);
    checkTextRoutines(text);
    // One context serves all three classifiers, and each result is checked before the next
    // classifier runs.
    const StoreContext ctx = harness->context();
    checkClassifier(CheckForMailAddressInBodyAndStoreIfAny(ctx, kAccount, text, kOwn));
    checkClassifier(CheckMailInMIMEDeliveryAndStoreIfAny(ctx, kAccount, text, kOwn));
    checkClassifier(CheckMailInMIMERFCAndStoreIfAny(ctx, kAccount, text, kOwn));
    checkPrecise(text);
    return 0;
}

// Addresses as written, through the whole way a user meets them: bounces on a real POP3 server,
// the scan, the stored row, the address list's search, and the text and CSV export. Every form
// a mailbox may take arrives in a report and leaves in the export exactly as it was written.

#include "data/BouncedAddressStore.h"
#include "data/InstallSettings.h"
#include "engine/CInterface.h"
#include "export/TextFileWriter.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/DovecotServer.h"

#include <QtTest>

namespace {

// Reports in different formats, so the forms cross every reader: a global delivery-status
// report (it may name a UTF-8 address), a qmail text report and an Exim failure header.
QByteArray statusReport(const QString &recipientField, int serial)
{
    // The whole recipient field, with its address-type prefix such as "rfc822; " or "utf-8; ",
    // goes into a report of the global delivery-status type.
    return TestMail::deliveryReportOfField(recipientField, serial, QStringLiteral("message/global-delivery-status"));
}

QByteArray qmailReport(const QString &recipient, int serial)
{
    // The recipient fills %1 twice, in the angle-bracketed failure line and in the copied To
    // header. The serial fills %2 in the Message-ID, so each message differs.
    return QStringLiteral("From: MAILER-DAEMON@mail.example.com\r\n"
                          "To: bounces@example.com\r\n"
                          "Subject: failure notice\r\n"
                          "Message-ID: <form-%2@mail.example.com>\r\n"
                          "\r\n"
                          "Hi. This is the qmail-send program at mail.example.com.\r\n"
                          "I'm afraid I wasn't able to deliver your message to the following addresses.\r\n"
                          "This is a permanent error; I've given up. Sorry it didn't work out.\r\n"
                          "\r\n"
                          "<%1>:\r\n"
                          "Sorry, no mailbox here by that name. (#5.1.1)\r\n"
                          "\r\n"
                          "--- Below this line is a copy of the message.\r\n"
                          "\r\n"
                          "From: bounces@example.com\r\n"
                          "To: %1\r\n"
                          "Subject: Offers\r\n")
        .arg(recipient)
        .arg(serial)
        .toLatin1();
}

QByteArray eximReport(const QString &recipient, int serial)
{
    // The recipient appears both in the X-Failed-Recipients header and on the indented line of the
    // body, and the serial goes into the Message-ID.
    return QStringLiteral("From: Mail Delivery System <Mailer-Daemon@mx.example.org>\r\n"
                          "To: bounces@example.com\r\n"
                          "Subject: Mail delivery failed: returning message to sender\r\n"
                          "Message-ID: <form-%2@mx.example.org>\r\n"
                          "X-Failed-Recipients: %1\r\n"
                          "\r\n"
                          "This message was created automatically by mail delivery software.\r\n"
                          "\r\n"
                          "A message that you sent could not be delivered to one or more of its\r\n"
                          "recipients. This is a permanent error. The following address(es) failed:\r\n"
                          "\r\n"
                          "  %1\r\n"
                          "    550 5.1.1 No such user here\r\n")
        .arg(recipient)
        .arg(serial)
        .toLatin1();
}

// One case is a raw bounce message to put on the server, together with the exact Email text its
// row must hold after the scan.
struct Form
{
    const char *what;
    QByteArray message;
    QString stored;
};

QVector<Form> forms()
{
    // The umlauts sit in both the local part and the domain, so the UTF-8 report carries non-ASCII
    // on both sides of the @.
    const QString juergen = QString::fromUtf8("j\u00fcrgen@b\u00fccher.example");
    return {
        {"sub-address", statusReport("rfc822; john+news@example.org", 1), "john+news@example.org"},
        {"apostrophe", statusReport("rfc822; o'brien@example.ie", 2), "o'brien@example.ie"},
        {"every special character", statusReport("rfc822; a!#$%&*/=?^_`{|}~z@example.org", 3),
         "a!#$%&*/=?^_`{|}~z@example.org"},
        {"quoted local part", statusReport("rfc822; \"john..doe\"@example.org", 4), "\"john..doe\"@example.org"},
        {"quoted local part with a comma", statusReport("rfc822; <\"doe, john\"@example.org>", 5),
         "\"doe, john\"@example.org"},
        {"non-ASCII", statusReport(QStringLiteral("utf-8; ") + juergen, 6), juergen},
        {"mixed case", statusReport("rfc822; John.Smith@Example.COM", 7), "John.Smith@example.com"},
        {"sub-address in a text report", qmailReport("mary+offers@example.com", 8), "mary+offers@example.com"},
        {"apostrophe and plus in a failure header", eximReport("d'arcy+list@example.net", 9),
         "d'arcy+list@example.net"},
    };
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file is decoded as UTF-8 so the non-ASCII address compares equal. SkipEmptyParts drops
    // the empty piece after the final CR LF. An unreadable or empty path gives an empty list, so
    // the comparisons fail instead of crashing.
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QString onlyFileIn(const QString &folder, const QString &pattern)
{
    const QStringList names = QDir(folder).entryList({pattern}, QDir::Files);
    // No match, or more than one, gives an empty string, which linesOf turns into an empty list,
    // so a stray extra file also fails the test.
    return names.size() == 1 ? QDir(folder).filePath(names.first()) : QString();
}

} // namespace

class TestAddressForms : public QObject
{
    Q_OBJECT

private slots:
    // Settings are reloaded after each test, so the recognition mode written for this account does
    // not carry into the next one.
    void cleanup() { InstallSettings::reload(); }

    void addressesLeaveAsTheyCame()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // All nine reports go into one mailbox, so one account run must read every form.
        for (const Form &form : forms())
            QVERIFY(server.addMessage(form.message));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        account.folder.setInstallSetting(QStringLiteral("Recognition/Mode"), QStringLiteral("precise"));
        CInterface engine;
        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        // An empty mailbox afterwards shows that every report was taken off the server.
        QCOMPARE(server.messageCount(), 0);

        // The stored rows.
        QStringList expected;
        for (const Form &form : forms())
            expected << form.stored;
        QStringList stored;
        const Snapshot rows = account.addresses();
        for (int r = 0; r < rows.rowCount(); ++r)
            stored << rows.value(r, 0).toString();
        // Both lists are sorted because the order the rows were stored in is not part of what is
        // checked.
        std::sort(expected.begin(), expected.end());
        std::sort(stored.begin(), stored.end());
        QCOMPARE(stored, expected);

        // The list's search finds a sub-address by its tag.
        AddressPages pages;
        pages.open(account.accountDb(), account.name, {QStringLiteral("+NEWS"), AddressListQuery::Column::Email}, 10);
        QCOMPARE(pages.recordCount(), 1);
        QCOMPARE(pages.page(account.accountDb(), 1).first().Email, QStringLiteral("john+news@example.org"));

        // The export: the text file holds each address as stored; a CSV reader reads the same.
        const ExportSelection selection = BouncedAddressStore::selectForExport(account.accountDb(), BouncedAddressStore::ExportRule::All, 0);
        QTemporaryDir textFolder, csvFolder;
        // The same selection is written twice: true writes the text file (.txt), false writes CSV
        // (.csv), each into its own folder so onlyFileIn finds exactly one file.
        QVERIFY(TextFileWriter(textFolder.path(), true).write(selection));
        QVERIFY(TextFileWriter(csvFolder.path(), false).write(selection));
        QStringList textLines = linesOf(onlyFileIn(textFolder.path(), QStringLiteral("Emails-*.txt")));
        // The text file's first line is the header, taken off before the addresses are compared.
        QCOMPARE(textLines.takeFirst(), QStringLiteral("Email Addresses"));
        std::sort(textLines.begin(), textLines.end());
        QCOMPARE(textLines, expected);
        const QStringList csvLines = linesOf(onlyFileIn(csvFolder.path(), QStringLiteral("Emails-*.csv")));
        QVERIFY(csvLines.contains(QStringLiteral("john+news@example.org")));
        // CSV puts a value holding a quote or comma in quotes and doubles its inner quotes: "doe,
        // john"@example.org becomes """doe, john""@example.org", while plain forms such as
        // john+news stay bare.
        QVERIFY(csvLines.contains(QStringLiteral("\"\"\"doe, john\"\"@example.org\"")));
        QVERIFY(csvLines.contains(QStringLiteral("\"\"\"john..doe\"\"@example.org\"")));
        // The text lines have already lost their header, so the one extra line is the CSV header,
        // which also shows that the quoted comma did not split any address over two lines.
        QCOMPARE(csvLines.size(), textLines.size() + 1);
    }
};

QTEST_GUILESS_MAIN(TestAddressForms)
#include "tst_addressforms.moc"

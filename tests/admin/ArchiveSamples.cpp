/*
 * Builds archive entries that look like received mail and stores them in an account's database for
 * the tests. sampleBounce and sampleUnrecognised both pass their header and body lines to entryOf.
 * entryOf joins the lines with CR LF, ends the text with one more CR LF, and fills in the time,
 * outcome, byte size and server id. addArchived writes each finished entry through ArchiveStore on
 * one connection and collects the ids it returns.
 */
#include "tests/admin/ArchiveSamples.h"

#include "tests/admin/AccountFiles.h"

namespace {

// Only "yyyy-MM-dd HH:mm" is accepted; a string in any other layout gives an invalid QDateTime.
QDateTime at(const QString &when)
{
    return QDateTime::fromString(when, QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The size is the byte count of the UTF-8 text, including the last CR LF, so a letter beyond ASCII
// counts for more than one. The server id is built from `when`, so two entries with the same time
// get the same id.
ArchiveEntry entryOf(const QString &when, const QString &outcome, const QStringList &lines)
{
    ArchiveEntry entry;
    entry.received = at(when);
    entry.outcome = outcome;
    entry.text = lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    entry.size = entry.text.size();
    entry.serverId = QStringLiteral("uidl:") + when;
    return entry;
}

} // namespace

ArchiveEntry sampleBounce(const QString &when, const QVector<ArchivedAddress> &failed)
{
    QStringList lines{QStringLiteral("Return-Path: <>"),
                      QStringLiteral("From: Mail Delivery System <MAILER-DAEMON@mx.relay.example>"),
                      QStringLiteral("To: bounces@news.example.org"),
                      QStringLiteral("Subject: Undelivered Mail Returned to Sender"),
                      QStringLiteral("MIME-Version: 1.0"),
                      QStringLiteral("Content-Type: multipart/report; report-type=delivery-status; boundary=\"r1\""),
                      QString(),
                      QStringLiteral("--r1"),
                      QStringLiteral("Content-Type: text/plain"),
                      QString(),
                      QStringLiteral("This is the mail system at host mx.relay.example."),
                      QString(),
                      QStringLiteral("Your message could not be delivered to one or more recipients."),
                      QString()};
    for (const ArchivedAddress &address : failed)
        lines << QStringLiteral("<%1>: host mx said: %2").arg(address.address.toUpper(), address.diagnostic);
    lines << QString() << QStringLiteral("--r1") << QStringLiteral("Content-Type: message/delivery-status") << QString()
          << QStringLiteral("Reporting-MTA: dns; mx.relay.example");
    for (const ArchivedAddress &address : failed)
        lines << QString() << QStringLiteral("Final-Recipient: rfc822; ") + address.address
              << QStringLiteral("Action: failed") << QStringLiteral("Status: ") + address.status;
    lines << QString() << QStringLiteral("--r1--");
    ArchiveEntry entry = entryOf(when, ArchiveOutcome::Bounce, lines);
    entry.addresses = failed;
    // With an empty `failed`, the entry's class, status and diagnostic keep their default values.
    if (!failed.isEmpty()) {
        entry.bounceClass = failed.first().bounceClass;
        entry.status = failed.first().status;
        entry.diagnostic = failed.first().diagnostic;
    }
    return entry;
}

ArchiveEntry sampleUnrecognised(const QString &when, const QString &from, const QString &subject,
                                const QStringList &body)
{
    QStringList lines{QStringLiteral("From: ") + from, QStringLiteral("To: bounces@news.example.org"),
                      QStringLiteral("Subject: ") + subject, QStringLiteral("Content-Type: text/plain; charset=utf-8"),
                      QString()};
    return entryOf(when, ArchiveOutcome::Unrecognised, lines + body);
}

// The database is opened once for all the entries and closed when the function returns.
QVector<qint64> addArchived(int seqNumber, const QVector<ArchiveEntry> &entries)
{
    OpenAccountDatabase account(seqNumber);
    QVector<qint64> ids;
    for (const ArchiveEntry &entry : entries)
        ids << ArchiveStore::add(account.db, entry);
    return ids;
}

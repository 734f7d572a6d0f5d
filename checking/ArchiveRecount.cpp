/*
 * Reads every archived message of one account again and plans the changes to the stored readings
 * and address rows that follow from it. compute clears the stop flag, notes the archive's last
 * message id and runs readAll. readAll pages through the stored readings in message-id order and
 * tallies each address's bounces twice: as stored (before) and as recognised now. compare turns
 * the difference between the two tallies into adjusted rows, removals and a difference list, all
 * keyed by AddressForm::key. Nothing is written until apply, which writes the plan in one
 * transaction, and only if no message was archived after compute.
 */
#include "checking/ArchiveRecount.h"

#include "data/AddressForm.h"
#include "data/MessageRecogniser.h"
#include "data/Query.h"
#include "data/VandrelError.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>

namespace {

// Readings are fetched in pages of this size, each page starting after the last message id already
// seen.
constexpr int kMessagesPerRead = 100;
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// A scan stores an address a moment before the message that named it: a first bounce this
// close before the oldest message belongs to it.
constexpr qint64 kSameMomentSeconds = 60;

// Addresses are matched on this key, so two spellings with the same key count as one address
// throughout.
QString keyOf(const QString &address)
{
    return AddressForm::key(address);
}

// Each address once, the first spelling kept.
QVector<ArchivedAddress> distinct(const QVector<ArchivedAddress> &addresses)
{
    QVector<ArchivedAddress> result;
    QSet<QString> seen;
    for (const ArchivedAddress &address : addresses)
        if (!address.address.isEmpty() && !seen.contains(keyOf(address.address))) {
            seen.insert(keyOf(address.address));
            result.push_back(address);
        }
    return result;
}

// Two readings agree when outcome and size match and every address of b has one of a with the same
// key, class and status. With both lists already distinct, as readAll passes them, equal sizes
// make this a one-to-one match. Spelling and diagnostic are not compared.
bool sameReading(const QString &outcomeA, const QVector<ArchivedAddress> &a, const QString &outcomeB,
                 const QVector<ArchivedAddress> &b)
{
    if (outcomeA != outcomeB || a.size() != b.size())
        return false;
    QHash<QString, std::pair<QString, QString>> byKey;
    for (const ArchivedAddress &address : a)
        byKey.insert(keyOf(address.address), {address.bounceClass, address.status});
    for (const ArchivedAddress &address : b) {
        const auto found = byKey.constFind(keyOf(address.address));
        if (found == byKey.constEnd() || found->first != address.bounceClass || found->second != address.status)
            return false;
    }
    return true;
}

} // namespace

// The bounces of each address, as the scan read the archive and as it reads now.
struct ArchiveRecount::Tally
{
    struct Bounces
    {
        QString spelling;
        int count = 0;
        // One counter per class, indexed by BouncedAddressStore::classCountIndex; compare loops
        // over the same five.
        int classCounts[5] = {0, 0, 0, 0, 0};
        QDateTime earliest;
        QDateTime latest;
        ArchivedAddress latestReading;

        void add(const ArchivedAddress &address, const QDateTime &received)
        {
            if (spelling.isEmpty())
                spelling = address.address;
            ++count;
            ++classCounts[BouncedAddressStore::classCountIndex(address.bounceClass)];
            if (!earliest.isValid() || received < earliest)
                earliest = received;
            // With >=, among bounces received at the same moment the one added last supplies
            // latestReading, which is the one with the higher message id, since readAll goes in id
            // order.
            if (!latest.isValid() || received >= latest) {
                latest = received;
                latestReading = address;
            }
        }
    };
    QHash<QString, Bounces> before;
    QHash<QString, Bounces> now;
    // Received time of the oldest archived message, from which compare derives its cutoff for
    // removals.
    QDateTime oldest;
};

ArchiveRecount::ArchiveRecount(QSqlDatabase accountDb, QString accountName, QString ownAddress,
                               IMessageRecogniser &recogniser, bool precise)
    : m_db(std::move(accountDb)), m_accountName(std::move(accountName)), m_ownAddress(std::move(ownAddress)),
      m_recogniser(recogniser), m_precise(precise)
{
}

int RecountPlan::count(RecountDifference::Kind kind) const
{
    return int(std::count_if(differences.cbegin(), differences.cend(),
                             [kind](const RecountDifference &d) { return d.kind == kind; }));
}

QString ArchiveRecount::kindName(RecountDifference::Kind kind)
{
    switch (kind) {
    case RecountDifference::Kind::Added:
        return QStringLiteral("added");
    case RecountDifference::Kind::Removed:
        return QStringLiteral("removed");
    case RecountDifference::Kind::ChangedClass:
        return QStringLiteral("class");
    case RecountDifference::Kind::ChangedCount:
        return QStringLiteral("count");
    case RecountDifference::Kind::ChangedStatus:
        return QStringLiteral("status");
    }
    return QString();
}

RecountPlan ArchiveRecount::compute(const Progress &progress)
{
    // Cleared on each call, so a stop in an earlier call does not mark this one.
    m_stopped = false;
    RecountPlan plan;
    plan.accountName = m_accountName;
    // Taken before reading, so apply can tell whether messages were archived while the plan was
    // worked out.
    plan.lastMessageId = ArchiveStore::lastMessageId(m_db);
    Tally tally;
    tally.oldest = ArchiveStore::oldestReceived(m_db);
    readAll(tally, plan, progress);
    // A stopped reading saw only part of the archive, so its tally is dropped rather than
    // compared.
    if (m_stopped)
        return RecountPlan();
    compare(tally, plan);
    return plan;
}

void ArchiveRecount::readAll(Tally &tally, RecountPlan &plan, const Progress &progress)
{
    const int total = ArchiveStore::totals(m_db).messages;
    qint64 after = 0;
    for (;;) {
        const QVector<StoredReading> readings = ArchiveStore::readingsAfter(m_db, after, kMessagesPerRead);
        if (readings.isEmpty())
            return;
        for (const StoredReading &reading : readings) {
            after = reading.messageId;
            ++plan.messages;
            // An address listed twice in one reading counts once for that message.
            const QVector<ArchivedAddress> before = distinct(reading.addresses);
            for (const ArchivedAddress &address : before)
                tally.before[keyOf(address.address)].add(address, reading.received);
            // What cannot be read again whole stands as the scan read it.
            RecognisedMessage again;
            QByteArray text;
            if (reading.truncated) {
                ++plan.truncated;
            } else if (!ArchiveStore::decompress(reading.stored, text)) {
                ++plan.damaged;
            } else {
                again = m_recogniser.recognise(text, m_ownAddress, m_precise);
                if (!again.readable)
                    ++plan.damaged;
            }
            // A message that cannot be read again counts its stored addresses for now as well, so
            // it adds nothing to the difference.
            const QVector<ArchivedAddress> now = again.readable ? distinct(again.addresses) : before;
            for (const ArchivedAddress &address : now)
                tally.now[keyOf(address.address)].add(address, reading.received);
            // Only messages read again and read differently are rewritten, each with the new
            // outcome and its distinct addresses.
            if (again.readable && !sameReading(reading.outcome, before, again.outcome, now)) {
                ++plan.readDifferently;
                plan.rewrites.push_back({reading.messageId, again.outcome, now});
            }
            // qMax keeps total at least done, in case messages were archived after totals was
            // read. A false from the callback sets m_stopped, and compute then returns an empty
            // plan.
            if (progress && !progress(plan.messages, qMax(total, plan.messages))) {
                m_stopped = true;
                return;
            }
        }
    }
}

void ArchiveRecount::compare(const Tally &tally, RecountPlan &plan) const
{
    // Stored rows are keyed the same way as the tally, so a row spelled differently still matches.
    QHash<QString, RecountedRow> stored;
    for (const RecountedRow &row : BouncedAddressStore::rowsForRecount(m_db, m_accountName))
        stored.insert(keyOf(row.email), row);
    // The cutoff is the oldest message's time less 60 seconds, as kTimeFormat text, so string
    // comparison with stored times follows time order. An oldest message at 10:00:30 gives
    // 09:59:30.
    const QString oldestTime =
        tally.oldest.isValid() ? tally.oldest.addSecs(-kSameMomentSeconds).toString(kTimeFormat) : QString();

    // In address order, for the lists.
    std::map<QString, QString> keys;
    for (auto it = tally.now.cbegin(); it != tally.now.cend(); ++it)
        keys.emplace(it.key(), it->spelling);
    for (auto it = tally.before.cbegin(); it != tally.before.cend(); ++it)
        keys.emplace(it.key(), it->spelling);

    // Used for a key that one tally lacks, so that side adds zero counts.
    const Tally::Bounces none;
    for (const auto &[key, spelling] : keys) {
        const Tally::Bounces &before = tally.before.contains(key) ? *tally.before.constFind(key) : none;
        const Tally::Bounces &now = tally.now.contains(key) ? *tally.now.constFind(key) : none;
        const bool exists = stored.contains(key);
        RecountedRow row = exists ? stored.value(key) : RecountedRow();
        const RecountedRow old = row;
        // A new row takes the spelling as now read, or the stored spelling when only the old
        // reading names it.
        if (!exists)
            row.email = now.spelling.isEmpty() ? spelling : now.spelling;
        // Only the archive's share of the count changes.
        row.rate = qMax(0, row.rate + now.count - before.count);
        for (int c = 0; c < 5; ++c)
            row.classCounts[c] = qMax(0, row.classCounts[c] + now.classCounts[c] - before.classCounts[c]);
        // The latest-bounce fields come from now when it has bounces and either the archive named
        // the address before, the row is new, or now's latest is not older than the stored one.
        // Otherwise a newer bounce from outside the archive keeps its place.
        if (now.count > 0 && (before.count > 0 || !exists || now.latest.toString(kTimeFormat) >= row.lastBounced)) {
            row.bounceClass = now.latestReading.bounceClass;
            row.lastStatus = now.latestReading.status;
            row.lastDiagnostic = now.latestReading.diagnostic;
            row.lastBounced = now.latest.toString(kTimeFormat);
        }
        // firstBounced only moves earlier and only on a row that has one. A new row takes now's
        // earliest.
        if (now.count > 0 && (!exists || (!row.firstBounced.isEmpty() && now.earliest.toString(kTimeFormat) < row.firstBounced)))
            row.firstBounced = now.earliest.toString(kTimeFormat);

        // Holds the old and new values; the kind is settled below, and a row with nothing changed
        // is skipped.
        RecountDifference difference{RecountDifference::Kind::ChangedCount, row.email, old.bounceClass,
                                     row.bounceClass, old.rate, row.rate, old.lastStatus, row.lastStatus};
        if (!exists) {
            // A new address that no reading now names is not added.
            if (row.rate <= 0)
                continue;
            difference.kind = RecountDifference::Kind::Added;
        } else if (row.rate <= 0) {
            // Older than the archive: bounces it does not hold may stand behind the row.
            if (old.firstBounced.isEmpty() || old.firstBounced < oldestTime)
                continue;
            // A removal goes to plan.removed, not to plan.rows, and its new class and status are
            // cleared for the list.
            difference.kind = RecountDifference::Kind::Removed;
            difference.newClass.clear();
            difference.newStatus.clear();
            plan.removed << old.email;
            plan.differences.push_back(difference);
            continue;
        } else if (row.bounceClass != old.bounceClass) {
            difference.kind = RecountDifference::Kind::ChangedClass;
        } else if (row.rate != old.rate) {
            difference.kind = RecountDifference::Kind::ChangedCount;
        } else if (row.lastStatus != old.lastStatus) {
            difference.kind = RecountDifference::Kind::ChangedStatus;
        } else {
            continue;
        }
        plan.differences.push_back(difference);
        plan.rows.push_back(row);
    }
}

void ArchiveRecount::apply(const RecountPlan &plan)
{
    inTransaction(m_db, [&] {
        // Checked inside the transaction and before any write, so the throw leaves nothing
        // changed.
        if (ArchiveStore::lastMessageId(m_db) != plan.lastMessageId)
            throw VandrelException(3023,
                                   QStringLiteral("A check stored new messages in the archive of %1 since it was "
                                                  "read; nothing was changed. Recognise the archived messages again.")
                                       .arg(plan.accountName),
                                   QStringLiteral("Vandrel Archive"), 0);
        for (const RecountPlan::Rewrite &rewrite : plan.rewrites)
            ArchiveStore::rewriteReading(m_db, rewrite.messageId, rewrite.outcome, rewrite.addresses);
        for (const RecountedRow &row : plan.rows)
            BouncedAddressStore::writeRecounted(m_db, m_accountName, row);
        if (!plan.removed.isEmpty())
            BouncedAddressStore::deleteAddresses(m_db, m_accountName, plan.removed);
    });
}

/*
 * Keeps one entry per local reminder in a node-based map, with a table from external id to local
 * ids and three tables from a bucket hash to pointers at entries. upsert and remove first unlink
 * an entry from every side table, computing its keys from its old record, so that no table keeps a
 * stale pointer or lists an entry twice. Each list lookup hashes the query once, confirms each
 * listed entry field by field because hashes can clash, and sorts the survivors oldest first.
 * Every lookup, comparison and returned candidate is counted in the metrics.
 */
#include "matching/ReminderMatchIndex.h"

#include <QHashFunctions>

#include <algorithm>

namespace quorvin {

namespace {

template <typename Table> void insertInto(Table &table, const QString &key, const QString &localID)
{
    // operator[] makes an empty list for a new key; a local id already listed under this external
    // id is not added again.
    auto &ids = table[key];
    if (!ids.contains(localID)) {
        ids.append(localID);
    }
}

template <typename Table, typename Key, typename Value>
void removeFrom(Table &table, const Key &key, const Value &value)
{
    const auto found = table.find(key);
    if (found == table.end()) {
        return;
    }
    const qsizetype at = found->indexOf(value);
    if (at < 0) {
        return;
    }
    // Buckets are unordered: the last one takes the removed one's place.
    if (at != found->size() - 1) {
        (*found)[at] = found->last();
    }
    // With [a, b, c], removing a copies c into its slot and drops the last, leaving [c, b].
    found->removeLast();
    // An emptied list is erased, so no key is left behind with nothing under it.
    if (found->isEmpty()) {
        table.erase(found);
    }
}

} // namespace

size_t ReminderMatchIndex::KeyHash::operator()(const QString &key) const noexcept
{
    return qHash(key, QHashSeed::globalSeed());
}

size_t ReminderMatchIndex::baseHash(const ReminderMatchRecord &r)
{
    // An absent priority adds 0 and a present one the hash of (true, value), so an absent priority
    // and a zero priority usually land apart; sameBucket settles any clash.
    const size_t priority = r.priority ? qHashMulti(0, true, *r.priority) : 0;
    return qHashMulti(0, r.title, r.notes, r.dueDate, r.hasDueTime, r.url, priority);
}

size_t ReminderMatchIndex::bucketHash(const ReminderMatchRecord &r, Bucket bucket, size_t base)
{
    // Stable hashes every compared field; CompletionAgnostic leaves out the completion flag and
    // date, and CompletedOccurrence leaves out the repeat fields and the completion date.
    switch (bucket) {
    case Bucket::Stable:
        return qHashMulti(base, r.repeatType, r.repeatSummary, r.isCompleted, r.completionDate);
    case Bucket::CompletionAgnostic:
        return qHashMulti(base, r.repeatType, r.repeatSummary);
    case Bucket::CompletedOccurrence:
        return qHashMulti(base, r.isCompleted);
    }
    return base;
}

size_t ReminderMatchIndex::bucketHash(const ReminderMatchRecord &r, Bucket bucket)
{
    return bucketHash(r, bucket, baseHash(r));
}

bool ReminderMatchIndex::sameBucket(const ReminderMatchRecord &a, const ReminderMatchRecord &b, Bucket bucket)
{
    // Counted before the first test, so a comparison that fails at once still counts.
    ++m_metrics.comparedRecordCount;
    // These fields mirror baseHash and bucketHash: records that match here must hash alike, which
    // any change to either side has to keep.
    if (a.title != b.title || a.notes != b.notes || a.dueDate != b.dueDate || a.hasDueTime != b.hasDueTime
        || a.url != b.url || a.priority != b.priority) {
        return false;
    }
    switch (bucket) {
    case Bucket::Stable:
        return a.repeatType == b.repeatType && a.repeatSummary == b.repeatSummary && a.isCompleted == b.isCompleted
            && a.completionDate == b.completionDate;
    case Bucket::CompletionAgnostic:
        return a.repeatType == b.repeatType && a.repeatSummary == b.repeatSummary;
    case Bucket::CompletedOccurrence:
        return a.isCompleted == b.isCompleted;
    }
    return false;
}

ReminderMatchIndex::BucketTable &ReminderMatchIndex::table(Bucket bucket)
{
    switch (bucket) {
    case Bucket::Stable:
        return m_entriesByStableKey;
    case Bucket::CompletionAgnostic:
        return m_entriesByCompletionAgnosticKey;
    case Bucket::CompletedOccurrence:
        break;
    }
    return m_entriesByCompletedOccurrenceKey;
}

ReminderMatchIndex::ReminderMatchIndex(const QList<ReminderMatchRecord> &records)
{
    // A record whose local id repeats an earlier one replaces it, as upsert does; the map ends
    // with one entry per distinct id.
    reserve(records.size());
    for (const auto &record : records) {
        upsert(record);
    }
}

void ReminderMatchIndex::reserve(qsizetype count)
{
    m_entriesByLocalID.reserve(std::size_t(count));
    m_localIDsByExternalID.reserve(count);
    // Each table gets room for `count` keys, an upper bound, since records sharing a key share one
    // slot.
    for (const auto bucket : {Bucket::Stable, Bucket::CompletionAgnostic, Bucket::CompletedOccurrence}) {
        table(bucket).reserve(count);
    }
}

void ReminderMatchIndex::upsert(ReminderMatchRecord record, ReminderPayloadRef payload)
{
    // One look-up of the id, whether it is new or replaces what was indexed under it.
    auto [found, added] = m_entriesByLocalID.try_emplace(record.localID);
    Entry &entry = found->second;
    if (!added) {
        // Unlinked while the entry still holds its old record: its keys come from that record, and
        // overwriting it first would leave pointers under the old keys.
        unlink(entry);
    }
    // The map node is reused, so the entry keeps its address and the pointers added below stay
    // valid until the next upsert or remove of this id.
    entry = Entry {std::move(record), std::move(payload)};
    for (const auto &id : entry.record.externalIDs) {
        // Empty external ids are never indexed, so a query by an empty id finds nothing.
        if (!id.isEmpty()) {
            insertInto(m_localIDsByExternalID, id, entry.record.localID);
        }
    }
    // An entry enters a bucket only here, right after it left every bucket, so it is never listed
    // twice.
    const size_t base = baseHash(entry.record);
    for (const auto bucket : {Bucket::Stable, Bucket::CompletionAgnostic, Bucket::CompletedOccurrence}) {
        table(bucket)[bucketHash(entry.record, bucket, base)].append(&entry);
    }
}

void ReminderMatchIndex::unlink(const Entry &entry)
{
    // Keys are recomputed from the record, so a record must not change while it is indexed.
    for (const auto &id : entry.record.externalIDs) {
        removeFrom(m_localIDsByExternalID, id, entry.record.localID);
    }
    const size_t base = baseHash(entry.record);
    for (const auto bucket : {Bucket::Stable, Bucket::CompletionAgnostic, Bucket::CompletedOccurrence}) {
        removeFrom(table(bucket), bucketHash(entry.record, bucket, base), &entry);
    }
}

void ReminderMatchIndex::remove(const QString &localID)
{
    const auto found = m_entriesByLocalID.find(localID);
    if (found == m_entriesByLocalID.end()) {
        return;
    }
    // Unlinked before the erase, so no table points at the freed node.
    unlink(found->second);
    m_entriesByLocalID.erase(found);
}

const ReminderMatchIndex::Entry *ReminderMatchIndex::exactEntry(const QString &localID)
{
    ++m_metrics.exactLookupCount;
    const Entry *found = entry(localID);
    if (found) {
        ++m_metrics.returnedCandidateCount;
    }
    return found;
}

std::optional<ReminderMatchRecord> ReminderMatchIndex::exactCandidate(const QString &localID)
{
    const Entry *found = exactEntry(localID);
    return found ? std::optional<ReminderMatchRecord>(found->record) : std::nullopt;
}

ReminderMatchIndex::Entries ReminderMatchIndex::externalEntries(const QSet<QString> &externalIDs)
{
    ++m_metrics.externalLookupCount;
    IDList localIDs;
    // A local id listed under several of the given external ids is gathered once; the set's
    // iteration order does not matter, because ordered sorts the result.
    for (const auto &id : externalIDs) {
        for (const auto &localID : m_localIDsByExternalID.value(id)) {
            if (!localIDs.contains(localID)) {
                localIDs.append(localID);
            }
        }
    }
    Entries found;
    for (const auto &id : std::as_const(localIDs)) {
        if (const Entry *listed = entry(id)) {
            found.append(listed);
        }
    }
    return ordered(std::move(found));
}

QList<ReminderMatchRecord> ReminderMatchIndex::externalCandidates(const QSet<QString> &externalIDs)
{
    return records(externalEntries(externalIDs));
}

ReminderMatchIndex::Entries ReminderMatchIndex::bucketEntries(const ReminderMatchRecord &matching, Bucket bucket)
{
    const BucketTable &entries = table(bucket);
    // One hash lookup; an entry whose key merely clashes with the query's is dropped by
    // sameBucket.
    const auto listed = entries.constFind(bucketHash(matching, bucket));
    Entries found;
    if (listed != entries.cend()) {
        for (const Entry *entry : *listed) {
            if (sameBucket(entry->record, matching, bucket)) {
                found.append(entry);
            }
        }
    }
    return ordered(std::move(found));
}

ReminderMatchIndex::Entries ReminderMatchIndex::stableEntries(const ReminderMatchRecord &matching)
{
    ++m_metrics.stableLookupCount;
    return bucketEntries(matching, Bucket::Stable);
}

ReminderMatchIndex::Entries ReminderMatchIndex::completionAgnosticEntries(const ReminderMatchRecord &matching)
{
    ++m_metrics.completionAgnosticLookupCount;
    return bucketEntries(matching, Bucket::CompletionAgnostic);
}

ReminderMatchIndex::Entries ReminderMatchIndex::completedOccurrenceEntries(const ReminderMatchRecord &matching)
{
    ++m_metrics.completedOccurrenceLookupCount;
    return bucketEntries(matching, Bucket::CompletedOccurrence);
}

QList<ReminderMatchRecord> ReminderMatchIndex::stableCandidates(const ReminderMatchRecord &matching)
{
    return records(stableEntries(matching));
}

QList<ReminderMatchRecord> ReminderMatchIndex::completionAgnosticCandidates(const ReminderMatchRecord &matching)
{
    return records(completionAgnosticEntries(matching));
}

QList<ReminderMatchRecord> ReminderMatchIndex::completedOccurrenceCandidates(const ReminderMatchRecord &matching)
{
    return records(completedOccurrenceEntries(matching));
}

ReminderMatchIndex::Entries ReminderMatchIndex::ordered(Entries found)
{
    // Local ids are unique in the index, so ties in creation time are fully broken and the order
    // is total.
    std::sort(found.begin(), found.end(), [](const Entry *a, const Entry *b) {
        if (a->record.creationSortTimestamp != b->record.creationSortTimestamp) {
            return a->record.creationSortTimestamp < b->record.creationSortTimestamp;
        }
        return a->record.localID < b->record.localID;
    });
    // Counts every candidate returned, by external and bucket lookups alike.
    m_metrics.returnedCandidateCount += found.size();
    return found;
}

QList<ReminderMatchRecord> ReminderMatchIndex::records(const Entries &entries)
{
    QList<ReminderMatchRecord> result;
    result.reserve(entries.size());
    for (const Entry *entry : entries) {
        result.append(entry->record);
    }
    return result;
}

} // namespace quorvin

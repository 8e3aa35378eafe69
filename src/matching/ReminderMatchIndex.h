#pragma once

#include "matching/ReminderMatchIndexMetrics.h"
#include "matching/ReminderMatchRecord.h"
#include "matching/ReminderPayloadRef.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <optional>
#include <unordered_map>

namespace quorvin {

// Answers which local reminders a cloud item could be without comparing it with every local
// reminder: one record per local reminder and lookup tables by external id and by three bucket
// keys of decreasing strictness. Every list lookup returns records oldest first (creation time,
// then local id), so no result depends on hash order.
class ReminderMatchIndex {
public:
    // One indexed record, with the payload it was made from when the caller gave one. It stays
    // where it is until its local id is upserted again or removed.
    struct Entry {
        ReminderMatchRecord record;
        ReminderPayloadRef payload;
    };
    // Oldest first, as the record lists below.
    using Entries = QVarLengthArray<const Entry *, 4>;

    ReminderMatchIndex() = default;
    explicit ReminderMatchIndex(const QList<ReminderMatchRecord> &records);
    // A copy's buckets would point into the original; a move keeps every entry where it is.
    ReminderMatchIndex(const ReminderMatchIndex &) = delete;
    ReminderMatchIndex &operator=(const ReminderMatchIndex &) = delete;
    ReminderMatchIndex(ReminderMatchIndex &&) noexcept = default;
    ReminderMatchIndex &operator=(ReminderMatchIndex &&) noexcept = default;
    ~ReminderMatchIndex() = default;

    // Replaces whatever is indexed under the record's local id.
    void upsert(ReminderMatchRecord record, ReminderPayloadRef payload = nullptr);
    // Forgets one local id; nothing happens for an id the index does not hold.
    void remove(const QString &localID);

    std::optional<ReminderMatchRecord> exactCandidate(const QString &localID);
    // Ids are looked up as given; the caller trims them.
    QList<ReminderMatchRecord> externalCandidates(const QSet<QString> &externalIDs);
    // The same lookups, counted alike, read in place.
    const Entry *exactEntry(const QString &localID);
    Entries externalEntries(const QSet<QString> &externalIDs);
    // The query record's own id, list, external ids and timestamp play no part.
    QList<ReminderMatchRecord> stableCandidates(const ReminderMatchRecord &matching);
    QList<ReminderMatchRecord> completionAgnosticCandidates(const ReminderMatchRecord &matching);
    QList<ReminderMatchRecord> completedOccurrenceCandidates(const ReminderMatchRecord &matching);
    // The same lookups, counted alike, without a copy of each record: a lookup per item of a
    // whole-store apply reads them in place.
    Entries stableEntries(const ReminderMatchRecord &matching);
    Entries completionAgnosticEntries(const ReminderMatchRecord &matching);
    Entries completedOccurrenceEntries(const ReminderMatchRecord &matching);

    // Makes room for `count` records before a bulk load.
    void reserve(qsizetype count);

    const ReminderMatchIndexMetrics &metrics() const { return m_metrics; }
    qsizetype size() const { return qsizetype(m_entriesByLocalID.size()); }
    bool contains(const QString &localID) const { return m_entriesByLocalID.contains(localID); }
    // Uncounted: no lookup of the matching itself. Null when the id is not indexed.
    const Entry *entry(const QString &localID) const
    {
        const auto found = m_entriesByLocalID.find(localID);
        return found == m_entriesByLocalID.end() ? nullptr : &found->second;
    }
    // Every entry, in no particular order; the index must not change meanwhile.
    template <typename Visit> void forEachEntry(Visit &&visit) const
    {
        for (const auto &[localID, entry] : m_entriesByLocalID) {
            visit(entry);
        }
    }

private:
    enum class Bucket { Stable, CompletionAgnostic, CompletedOccurrence };
    // The local ids under one external id: small, unordered, without repeats.
    using IDList = QVarLengthArray<QString, 1>;
    // The entries of one bucket hash, pointed at straight, so that a lookup reads the records it
    // compares without looking each up by id: small, unordered, without repeats. Records whose keys
    // merely share a hash are told apart on lookup by their fields.
    using BucketTable = QHash<size_t, QVarLengthArray<const Entry *, 1>>;
    struct KeyHash {
        size_t operator()(const QString &key) const noexcept;
    };

    // What the three bucket keys share, hashed once per record.
    static size_t baseHash(const ReminderMatchRecord &record);
    static size_t bucketHash(const ReminderMatchRecord &record, Bucket bucket, size_t base);
    static size_t bucketHash(const ReminderMatchRecord &record, Bucket bucket);
    // Counts itself in the metrics: every lookup compares records through it.
    bool sameBucket(const ReminderMatchRecord &a, const ReminderMatchRecord &b, Bucket bucket);
    BucketTable &table(Bucket bucket);
    Entries bucketEntries(const ReminderMatchRecord &matching, Bucket bucket);
    Entries ordered(Entries found);
    static QList<ReminderMatchRecord> records(const Entries &entries);
    // Takes an entry out of the external-id table and the buckets, leaving it in place.
    void unlink(const Entry &entry);

    // Node-based, so that an entry never moves while buckets point at it.
    std::unordered_map<QString, Entry, KeyHash> m_entriesByLocalID;
    QHash<QString, IDList> m_localIDsByExternalID;
    BucketTable m_entriesByStableKey;
    BucketTable m_entriesByCompletionAgnosticKey;
    BucketTable m_entriesByCompletedOccurrenceKey;
    ReminderMatchIndexMetrics m_metrics;
};

} // namespace quorvin

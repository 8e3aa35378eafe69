/*
 * Plans how local reminders line up with the server's items after a restart, when the
 * server-to-local map may have lost pairs. Remote items with no mapping yet are indexed by each of
 * their identities to their server id, and an identity claimed by two server ids is marked
 * ambiguous. An unmapped local item whose identities lead to exactly one unambiguous server id
 * becomes a mapping repair. The mapped items are then counted by series and by completed
 * occurrence. Those counts sort every item still unmapped into the duplicate, upload or ambiguous
 * list.
 */
#include "matching/CloudRestartReconciliationPlanner.h"

#include "matching/MatchText.h"
#include "matching/RecurringCompletionPredicates.h"

#include <QHashFunctions>
#include <QVarLengthArray>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace quorvin {

using MatchText::normalized;
using MatchText::trimmed;

namespace {

// The server id that one identity leads to. Once a second, different server id claims the
// identity, ambiguous is set and serverID is no longer trusted.
struct IdentityMatch {
    QString serverID;
    bool ambiguous = false;
};

// The fields shared by the occurrences of one series. The due date is left out here and added by
// OccurrenceKey.
struct SeriesKey {
    QString list;
    QString title;
    QString notes;
    bool hasDueTime = false;
    QString url;
    std::optional<qint64> priority;
    friend bool operator==(const SeriesKey &, const SeriesKey &) = default;
};

size_t qHash(const SeriesKey &k, size_t seed = 0) noexcept
{
    // Presence is hashed beside the value so an absent priority and a priority of 0 hash apart, as
    // they compare unequal.
    return qHashMulti(
        seed, k.list, k.title, k.notes, k.hasDueTime, k.url, k.priority.has_value(), k.priority.value_or(0));
}

struct OccurrenceKey {
    SeriesKey series;
    QString dueDate;
    friend bool operator==(const OccurrenceKey &, const OccurrenceKey &) = default;
};

size_t qHash(const OccurrenceKey &k, size_t seed = 0) noexcept
{
    return qHashMulti(seed, k.series, k.dueDate);
}

std::optional<SeriesKey> seriesKey(const ReminderPayload &p)
{
    const QString title = normalized(p.title);
    if (title.isEmpty()) {
        return std::nullopt;
    }
    const QString listID = trimmed(p.list_id);
    // A trimmed list id wins. With no id, the normalised list name is used, and the prefix keeps
    // an id and a name with the same text from sharing a key. For example, " L1 " gives "id:L1".
    const QString list = listID.isEmpty() ? u"name:"_s + normalized(p.list_name) : u"id:"_s + listID;
    // Neither a list id nor a list name: the item cannot be placed in a series.
    if (list == u"name:"_s) {
        return std::nullopt;
    }
    return SeriesKey {list, title, normalized(p.notes), p.has_due_time, normalized(p.url), p.priority};
}

// The identities of one item, without repeats; at most four, so a list beats a hash set.
using IdentityList = QVarLengthArray<QString, 4>;

IdentityList identityList(const ReminderPayload &item)
{
    IdentityList result;
    const auto add = [&result](QString value) {
        // Blanks are dropped and repeats kept once, in the order source item id, source external
        // id, external id, local id.
        if (!value.isEmpty() && !result.contains(value)) {
            result.append(std::move(value));
        }
    };
    add(trimmed(item.source_item_id));
    add(trimmed(item.source_external_id));
    add(trimmed(item.external_id));
    add(item.local_id.trimmed());
    return result;
}

void sortIfNeeded(QStringList &ids)
{
    // Local items usually come sorted by id already, and the lists keep their order.
    if (!std::is_sorted(ids.cbegin(), ids.cend())) {
        std::sort(ids.begin(), ids.end());
    }
}

CloudRestartReconciliationPlan plan(const std::vector<const ReminderPayload *> &localItems,
    const QList<ReminderPayload> &remoteItems, const QHash<QString, QString> &serverToLocal)
{
    CloudRestartReconciliationPlan result;

    QHash<QString, IdentityMatch> identityIndex;
    // Only a sizing guess: the hash grows if the items carry more identities.
    identityIndex.reserve(remoteItems.size() * 2);
    for (const auto &remote : remoteItems) {
        // The remote item's local_id is its server id. An item already mapped adds no identities,
        // so it can never claim another local item.
        if (serverToLocal.contains(remote.local_id)) {
            continue;
        }
        const QString serverID = remote.local_id.trimmed();
        if (serverID.isEmpty()) {
            continue;
        }
        for (const auto &identity : identityList(remote)) {
            auto found = identityIndex.find(identity);
            if (found == identityIndex.end()) {
                identityIndex.insert(identity, {serverID, false});
            } else if (!found->ambiguous && found->serverID != serverID) {
                // Two identities of one remote item lead to the same server id and do not count as
                // a clash. A third server id changes nothing once the identity is ambiguous.
                found->ambiguous = true;
            }
        }
    }

    QSet<QString> mappedLocalIDs;
    mappedLocalIDs.reserve(serverToLocal.size() + qsizetype(localItems.size()));
    // The values are the local ids already mapped. They are trimmed, and blank ones are ignored.
    for (const auto &localID : serverToLocal) {
        const QString id = localID.trimmed();
        if (!id.isEmpty()) {
            mappedLocalIDs.insert(id);
        }
    }

    // Whether each local item is mapped once the repairs are made: looked up once here instead of
    // once in each of the walks below. A snapshot holds each local id once, so a repair maps no
    // other item than its own.
    std::vector<char> mapped(localItems.size());
    for (std::size_t i = 0; i < localItems.size(); ++i) {
        const ReminderPayload *local = localItems[i];
        if (mappedLocalIDs.contains(local->local_id)) {
            mapped[i] = 1;
            continue;
        }
        QVarLengthArray<QString, 4> candidates;
        bool sawAmbiguous = false;
        for (const auto &identity : identityList(*local)) {
            ++result.identityLookupCount;
            const auto found = identityIndex.constFind(identity);
            if (found == identityIndex.cend()) {
                continue;
            }
            if (found->ambiguous) {
                sawAmbiguous = true;
            } else if (!candidates.contains(found->serverID)) {
                candidates.append(found->serverID);
            }
        }
        // A repair is made only when every identity that was found agrees. For example, external
        // id → S1 and source item id → S1 repair to S1, while S1 and S2, or any ambiguous
        // identity, leave the item unmapped.
        if (candidates.size() == 1 && !sawAmbiguous) {
            result.mappingRepairs.append({candidates.front(), local->local_id});
            mappedLocalIDs.insert(local->local_id);
            mapped[i] = 1;
        }
    }

    // Only mapped items are counted, being what the server already holds. Series counts take open
    // recurring items; occurrence counts take completed non-recurring items with a completion
    // date, keyed by series and due date.
    QHash<SeriesKey, int> seriesCounts;
    QHash<OccurrenceKey, int> occurrenceCounts;
    for (std::size_t i = 0; i < localItems.size(); ++i) {
        const ReminderPayload *local = localItems[i];
        if (!mapped[i]) {
            continue;
        }
        const bool recurring = RecurringCompletionPredicates::remoteReminderHasRecurrence(*local);
        const QString due = trimmed(local->due_date);
        // An item without a due date enters neither count.
        if (due.isEmpty()) {
            continue;
        }
        if (!local->is_completed && recurring) {
            if (const auto key = seriesKey(*local)) {
                ++seriesCounts[*key];
            }
        } else if (local->is_completed && !recurring && !trimmed(local->completion_date).isEmpty()) {
            if (const auto key = seriesKey(*local)) {
                ++occurrenceCounts[OccurrenceKey {*key, due}];
            }
        }
    }

    for (std::size_t i = 0; i < localItems.size(); ++i) {
        const ReminderPayload *local = localItems[i];
        if (mapped[i]) {
            continue;
        }
        const QString due = trimmed(local->due_date);
        std::optional<SeriesKey> key;
        // Only a completed, non-recurring item with both a completion date and a due date can
        // match an existing occurrence. Every other unmapped item is uploaded.
        if (local->is_completed && !RecurringCompletionPredicates::remoteReminderHasRecurrence(*local)
            && !trimmed(local->completion_date).isEmpty() && !due.isEmpty()) {
            key = seriesKey(*local);
        }
        if (!key) {
            result.uploadLocalIDs.append(local->local_id);
            continue;
        }
        // Counts the two hash lookups below, for the plan's statistics.
        result.semanticLookupCount += 2;
        const int occurrences = occurrenceCounts.value(OccurrenceKey {*key, due});
        const int series = seriesCounts.value(*key);
        // One mapped occurrence and one mapped series make the item a duplicate. No occurrence
        // means upload. Anything else is ambiguous, for example one occurrence with zero or two
        // series, or two occurrences.
        if (occurrences == 1 && series == 1) {
            result.duplicateLocalIDs.append(local->local_id);
        } else if (occurrences == 0) {
            result.uploadLocalIDs.append(local->local_id);
        } else {
            result.ambiguousLocalIDs.append(local->local_id);
        }
    }

    const auto byLocalID
        = [](const CloudRestartMappingRepair &a, const CloudRestartMappingRepair &b) { return a.localID < b.localID; };
    // A stable sort by local id, skipped when the repairs already came out in order, as they do
    // for sorted input.
    if (!std::is_sorted(result.mappingRepairs.cbegin(), result.mappingRepairs.cend(), byLocalID)) {
        std::stable_sort(result.mappingRepairs.begin(), result.mappingRepairs.end(), byLocalID);
    }
    sortIfNeeded(result.duplicateLocalIDs);
    sortIfNeeded(result.uploadLocalIDs);
    sortIfNeeded(result.ambiguousLocalIDs);
    // Counts every local item, mapped or not.
    result.inspectedLocalCount = int(localItems.size());
    return result;
}

} // namespace

QSet<QString> CloudRestartReconciliationPlanner::identities(const ReminderPayload &item, bool includeLocalID)
{
    QSet<QString> result;
    for (const auto &identity : identityList(item)) {
        // identityList keeps each value once, so with includeLocalID false an external id equal to
        // the trimmed local id is dropped as well.
        if (includeLocalID || identity != item.local_id.trimmed()) {
            result.insert(identity);
        }
    }
    return result;
}

CloudRestartReconciliationPlan CloudRestartReconciliationPlanner::makePlan(const QList<ReminderPayload> &localItems,
    const QList<ReminderPayload> &remoteItems, const QHash<QString, QString> &serverToLocalReminderIDs)
{
    // Both overloads reduce to pointers, so plan runs over either storage without copying
    // payloads. The pointers are used only during the call.
    std::vector<const ReminderPayload *> locals;
    locals.reserve(std::size_t(localItems.size()));
    for (const auto &item : localItems) {
        locals.push_back(&item);
    }
    return plan(locals, remoteItems, serverToLocalReminderIDs);
}

CloudRestartReconciliationPlan CloudRestartReconciliationPlanner::makePlan(
    const std::vector<ReminderPayloadRef> &localItems, const QList<ReminderPayload> &remoteItems,
    const QHash<QString, QString> &serverToLocalReminderIDs)
{
    std::vector<const ReminderPayload *> locals;
    locals.reserve(localItems.size());
    for (const auto &item : localItems) {
        locals.push_back(item.get());
    }
    return plan(locals, remoteItems, serverToLocalReminderIDs);
}

} // namespace quorvin

#include "matching/SyncStateStore.h"

#include "matching/HeldContent.h"
#include "matching/PayloadEquality.h"
#include "model/DateFormatters.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/concurrency/Clock.h"

#include <QCollator>
#include <QSet>

#include <algorithm>
#include <limits>

namespace quorvin {

namespace {

// Only the fields a user can see or set count; a new stamp or source alone is no change.
bool listDirectoryItemsMatch(const ReminderListDirectoryPayload &a, const ReminderListDirectoryPayload &b)
{
    return a.list_id == b.list_id && a.list_name == b.list_name && a.icon_kind == b.icon_kind
        && a.icon_value == b.icon_value && a.theme_color == b.theme_color && a.sort_order == b.sort_order;
}

// Directory order: by name as a person would sort it, ignoring case; equal names by id.
void sortListDirectory(QList<ReminderListDirectoryPayload> &lists)
{
    QCollator collator {QLocale::system()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(lists.begin(), lists.end(), [&collator](const auto &a, const auto &b) {
        const int byName = collator.compare(a.list_name, b.list_name);
        if (byName != 0) {
            return byName < 0;
        }
        return a.list_id < b.list_id;
    });
}

// The first four UTF-16 units of a text packed so that the numbers sort as the texts do; a text
// shorter than four units is padded with zeros, so equal keys only say "compare the texts".
quint64 sortPrefix(const QString &text)
{
    quint64 key = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        key = (key << 16) | (i < text.size() ? text[i].unicode() : 0);
    }
    return key;
}

// In the order of their local ids. Sorted through the records themselves, every comparison of a
// large store fetched two records and their texts from all over memory: at tens of thousands that
// was tens of milliseconds on the window's thread, at every look at the journal.
void sortByLocalID(std::vector<ReminderPayloadRef> &payloads)
{
    struct Keyed {
        quint64 prefix;
        std::size_t position;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        keyed.push_back({sortPrefix(payloads[i]->local_id), i});
    }
    std::sort(keyed.begin(), keyed.end(), [&payloads](const Keyed &a, const Keyed &b) {
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        return payloads[a.position]->local_id < payloads[b.position]->local_id;
    });
    std::vector<ReminderPayloadRef> result;
    result.reserve(payloads.size());
    for (const auto &entry : keyed) {
        result.push_back(std::move(payloads[entry.position]));
    }
    payloads = std::move(result);
}

QList<QString> sorted(const QSet<QString> &ids)
{
    QList<QString> result(ids.cbegin(), ids.cend());
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

SyncStateStore::SyncStateStore(Clock &clock)
    : m_clock(clock)
{
}

SyncStateStore::SyncStateStore()
    : SyncStateStore(Clock::system())
{
}

QString SyncStateStore::nowText() const
{
    return DateFormatters::fractionalISO8601(m_clock.now());
}

void SyncStateStore::appendBatch(ChangeBatch batch)
{
    ++m_currentSequence;
    batch.sequence = m_currentSequence;
    batch.madeAt = m_clock.now();
    m_batches.push_back(std::move(batch));
    while (m_batches.size() > std::size_t(maxBatches)) {
        m_batches.pop_front();
    }
}

std::optional<QDateTime> SyncStateStore::deletedAt(const QString &localID, qint64 after) const
{
    for (auto batch = m_batches.crbegin(); batch != m_batches.crend() && batch->sequence > after; ++batch) {
        if (std::binary_search(batch->deletedIDs.cbegin(), batch->deletedIDs.cend(), localID)) {
            return batch->madeAt;
        }
    }
    return std::nullopt;
}

void SyncStateStore::forgetChanges(const QSet<QString> &reminderIDs, const QSet<QString> &listIDs)
{
    for (auto &batch : m_batches) {
        std::erase_if(
            batch.upserts, [&](const ReminderPayloadRef &payload) { return reminderIDs.contains(payload->local_id); });
        batch.deletedIDs.removeIf([&](const QString &id) { return reminderIDs.contains(id); });
        batch.changedListIDs.removeIf([&](const QString &id) { return listIDs.contains(id); });
        batch.deletedListIDs.removeIf([&](const QString &id) { return listIDs.contains(id); });
    }
}

QList<ReminderRefreshListChange> SyncStateStore::replaceListDirectory(QList<ReminderListDirectoryPayload> lists)
{
    QHash<QString, qsizetype> storedIndex;
    storedIndex.reserve(m_listDirectory.size());
    for (qsizetype i = 0; i < m_listDirectory.size(); ++i) {
        storedIndex.insert(m_listDirectory[i].list_id, i);
    }

    const QString now = nowText();
    QHash<QString, ReminderListDirectoryPayload> incoming;
    incoming.reserve(lists.size());
    for (auto &list : lists) {
        const QString trimmedStamp = list.last_modified.value_or(QString()).trimmed();
        if (!trimmedStamp.isEmpty()) {
            list.last_modified = trimmedStamp;
        } else {
            const auto found = storedIndex.constFind(list.list_id);
            if (found != storedIndex.cend() && listDirectoryItemsMatch(m_listDirectory[*found], list)) {
                list.last_modified = m_listDirectory[*found].last_modified;
            } else {
                list.last_modified = now;
            }
        }
        incoming.emplace(list.list_id, std::move(list));
    }

    QList<ReminderListDirectoryPayload> next;
    next.reserve(incoming.size());
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it) {
        next.append(it.value());
    }
    sortListDirectory(next);

    QList<ReminderRefreshListChange> changes;
    QList<QString> changedIDs;
    for (const auto &entry : std::as_const(next)) {
        const auto found = storedIndex.constFind(entry.list_id);
        if (found == storedIndex.cend()) {
            changedIDs.append(entry.list_id);
            changes.append({std::nullopt, entry});
        } else if (!listDirectoryItemsMatch(m_listDirectory[*found], entry)) {
            changedIDs.append(entry.list_id);
            changes.append({m_listDirectory[*found], entry});
        }
    }

    QList<QString> deletedIDs;
    for (const auto &stored : std::as_const(m_listDirectory)) {
        if (!incoming.contains(stored.list_id)) {
            deletedIDs.append(stored.list_id);
        }
    }
    std::sort(deletedIDs.begin(), deletedIDs.end());
    for (const auto &id : std::as_const(deletedIDs)) {
        changes.append({m_listDirectory[storedIndex.value(id)], std::nullopt});
    }

    m_listDirectory = std::move(next);

    if (!changedIDs.isEmpty() || !deletedIDs.isEmpty()) {
        std::sort(changedIDs.begin(), changedIDs.end());
        ChangeBatch batch;
        batch.changedListIDs = std::move(changedIDs);
        batch.deletedListIDs = std::move(deletedIDs);
        appendBatch(std::move(batch));
    }
    return changes;
}

ReminderRefreshEvent SyncStateStore::unchangedRefresh() const
{
    ReminderRefreshEvent event;
    event.reason = QStringLiteral("refresh");
    event.totalCount = int(m_snapshotById.size());
    event.cursor = QString::number(m_currentSequence);
    return event;
}

ReminderRefreshEvent SyncStateStore::applySnapshot(const QList<ReminderPayload> &reminders)
{
    // Unchanged reminders become the stored records themselves, which the shared form below
    // recognises as the usual refresh.
    std::vector<ReminderPayloadRef> refs;
    refs.reserve(std::size_t(reminders.size()));
    for (const auto &payload : reminders) {
        refs.push_back(share(payload));
    }
    return applySnapshot(refs);
}

ReminderPayloadRef SyncStateStore::share(ReminderPayload payload) const
{
    const auto stored = m_snapshotById.constFind(payload.local_id);
    if (stored != m_snapshotById.cend() && (*stored)->content_hash == payload.content_hash
        && PayloadEquality::same(**stored, payload)) {
        return *stored;
    }
    return std::make_shared<const ReminderPayload>(std::move(payload));
}

ReminderRefreshEvent SyncStateStore::applySnapshot(const std::vector<ReminderPayloadRef> &reminders)
{
    return takeSnapshot(compareSnapshot(m_snapshotById, reminders));
}

QCoro::Task<ReminderRefreshEvent> SyncStateStore::applyRefresh(
    QList<ReminderListDirectoryPayload> lists, std::vector<ReminderPayloadRef> reminders)
{
    // Below this the comparison is shorter than handing it over.
    static constexpr std::size_t comparedAwayFrom = 2000;
    if (reminders.size() < comparedAwayFrom && std::size_t(m_snapshotById.size()) < comparedAwayFrom) {
        auto listChanges = replaceListDirectory(std::move(lists));
        auto event = applySnapshot(reminders);
        event.listChanges = std::move(listChanges);
        co_return event;
    }
    const quint64 version = m_snapshotVersion;
    auto input = std::make_shared<std::pair<QHash<QString, ReminderPayloadRef>, std::vector<ReminderPayloadRef>>>(
        m_snapshotById, std::move(reminders));
    auto change = std::make_shared<SnapshotChange>();
    // Built before the await: a lambda temporary inside the await expression does not survive the
    // suspension intact with this compiler.
    std::function<void()> work = [input, change] { *change = compareSnapshot(input->first, input->second); };
    co_await m_clock.runOffMainThread(std::move(work));
    auto listChanges = replaceListDirectory(std::move(lists));
    ReminderRefreshEvent event;
    if (m_snapshotVersion != version) {
        event = applySnapshot(input->second);
    } else {
        // Its own copy of the stored table goes with the input, off this thread.
        input->first = {};
        event = takeSnapshot(std::move(*change));
    }
    releaseOffMainThread(std::move(input));
    event.listChanges = std::move(listChanges);
    co_return event;
}

SyncStateStore::SnapshotChange SyncStateStore::compareSnapshot(
    const QHash<QString, ReminderPayloadRef> &stored, const std::vector<ReminderPayloadRef> &reminders)
{
    SnapshotChange change;
    // The usual refresh: the monitor hands back the very records it handed in before, each one
    // once. Nothing to journal and no table to rebuild.
    if (reminders.size() == std::size_t(stored.size())) {
        std::vector<const ReminderPayload *> kept;
        kept.reserve(reminders.size());
        for (const auto &payload : reminders) {
            const auto found = stored.constFind(payload->local_id);
            if (found == stored.cend() || *found != payload) {
                break;
            }
            kept.push_back(payload.get());
        }
        if (kept.size() == reminders.size()) {
            std::sort(kept.begin(), kept.end());
            if (std::adjacent_find(kept.cbegin(), kept.cend()) == kept.cend()) {
                change.unchanged = true;
                return change;
            }
        }
    }
    QHash<QString, ReminderPayloadRef> &next = change.next;
    next.reserve(qsizetype(reminders.size()));
    for (const auto &payload : reminders) {
        next.insert(payload->local_id, payload);
    }

    // An id handed in twice counts once, with the payload the snapshot keeps (the later one), so
    // an event never names one reminder twice.
    const bool hasDuplicateIDs = std::size_t(next.size()) != reminders.size();
    QHash<QString, std::size_t> lastPosition;
    if (hasDuplicateIDs) {
        for (std::size_t i = 0; i < reminders.size(); ++i) {
            lastPosition.insert(reminders[i]->local_id, i);
        }
    }

    ChangeBatch &batch = change.batch;
    ReminderRefreshEvent &event = change.event;
    event.reason = QStringLiteral("refresh");
    for (std::size_t i = 0; i < reminders.size(); ++i) {
        const auto &payload = reminders[i];
        if (hasDuplicateIDs && lastPosition.value(payload->local_id) != i) {
            continue;
        }
        const auto found = stored.constFind(payload->local_id);
        if (found != stored.cend()
            && ((*found)->content_hash == payload->content_hash || HeldContent::of(**found).isHeldBy(*payload))) {
            continue;
        }
        batch.upserts.push_back(payload);
        event.reminderChanges.append({found != stored.cend() ? *found : nullptr, payload});
    }

    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!next.contains(it.key())) {
            batch.deletedIDs.append(it.key());
        }
    }
    std::sort(batch.deletedIDs.begin(), batch.deletedIDs.end());
    for (const auto &id : std::as_const(batch.deletedIDs)) {
        event.reminderChanges.append({stored.value(id), nullptr});
    }
    event.upserts = int(batch.upserts.size());
    event.deletions = int(batch.deletedIDs.size());
    event.totalCount = int(next.size());
    return change;
}

ReminderRefreshEvent SyncStateStore::takeSnapshot(SnapshotChange change)
{
    if (change.unchanged) {
        return unchangedRefresh();
    }
    // The table it replaces is as large as the store: freed by a worker.
    releaseOffMainThread(std::exchange(m_snapshotById, std::move(change.next)));
    ++m_snapshotVersion;
    releaseOffMainThread(std::exchange(m_sortedSnapshot, {}));
    ReminderRefreshEvent event = std::move(change.event);
    if (!change.batch.upserts.empty() || !change.batch.deletedIDs.isEmpty()) {
        appendBatch(std::move(change.batch));
    }
    event.cursor = QString::number(m_currentSequence);
    return event;
}

std::optional<qint64> SyncStateStore::parseCursor(const QString &text)
{
    qsizetype position = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        position = 1;
    }
    if (position == text.size()) {
        return std::nullopt;
    }
    // Accumulated as a negative number so that the most negative value fits.
    qint64 value = 0;
    for (; position < text.size(); ++position) {
        const char16_t c = text[position].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        if (__builtin_mul_overflow(value, qint64(10), &value)
            || __builtin_sub_overflow(value, qint64(c - u'0'), &value)) {
            return std::nullopt;
        }
    }
    if (negative) {
        return value;
    }
    if (value == std::numeric_limits<qint64>::min()) {
        return std::nullopt;
    }
    return -value;
}

SyncResponseEnvelope SyncStateStore::syncResponse(const std::optional<QString> &cursor) const
{
    return envelopeOf(journalAnswer(cursor));
}

SyncResponseEnvelope SyncStateStore::envelopeOf(JournalAnswer answer)
{
    sortByLocalID(answer.items);
    answer.envelope.items.reserve(qsizetype(answer.items.size()));
    for (const auto &payload : answer.items) {
        answer.envelope.items.append(*payload);
    }
    return std::move(answer.envelope);
}

SyncStateStore::JournalAnswer SyncStateStore::journalAnswer(const std::optional<QString> &cursor) const
{
    JournalAnswer answer;
    auto &envelope = answer.envelope;
    envelope.next_cursor = QString::number(m_currentSequence);
    envelope.generated_at = nowText();

    const std::optional<qint64> requested = cursor ? parseCursor(*cursor) : std::nullopt;
    if (answersInFull(requested)) {
        answer.items.assign(m_snapshotById.cbegin(), m_snapshotById.cend());
        envelope.lists = m_listDirectory;
        envelope.full_snapshot = true;
        return answer;
    }
    if (*requested == m_currentSequence) {
        return answer;
    }

    const auto first = std::upper_bound(m_batches.cbegin(), m_batches.cend(), *requested,
        [](qint64 value, const ChangeBatch &batch) { return value < batch.sequence; });
    mergeBatches(answer, first, m_batches.cend(), m_listDirectory);
    return answer;
}

QCoro::Task<SyncStateStore::JournalAnswer> SyncStateStore::journalAnswerInBackground(
    std::optional<QString> cursor) const
{
    const std::optional<qint64> requested = cursor ? parseCursor(*cursor) : std::nullopt;
    const auto first = requested && !answersInFull(requested) ? std::upper_bound(m_batches.cbegin(), m_batches.cend(),
                           *requested, [](qint64 value, const ChangeBatch &batch) { return value < batch.sequence; })
                                                              : m_batches.cend();
    // Below this the merge is shorter than handing it over; one batch of reminders needs none.
    static constexpr std::size_t mergedAwayFrom = 2000;
    std::size_t merged = 0;
    int reminderBatches = 0;
    for (auto batch = first; batch != m_batches.cend(); ++batch) {
        merged += batch->upserts.size() + std::size_t(batch->deletedIDs.size());
        reminderBatches += holdsReminders(*batch) ? 1 : 0;
    }
    if (merged < mergedAwayFrom || reminderBatches < 2) {
        co_return journalAnswer(cursor);
    }
    // The batches and the lists are shared, not copied: their payloads are never changed once made.
    auto answer = std::make_shared<JournalAnswer>();
    answer->envelope.next_cursor = QString::number(m_currentSequence);
    answer->envelope.generated_at = nowText();
    auto range = std::make_shared<std::pair<std::vector<ChangeBatch>, QList<ReminderListDirectoryPayload>>>(
        std::vector<ChangeBatch>(first, m_batches.cend()), m_listDirectory);
    // Built before the await: a lambda temporary inside the await expression does not survive the
    // suspension intact with this compiler.
    std::function<void()> work
        = [answer, range] { mergeBatches(*answer, range->first.cbegin(), range->first.cend(), range->second); };
    co_await m_clock.runOffMainThread(std::move(work));
    releaseOffMainThread(std::move(range));
    co_return std::move(*answer);
}

bool SyncStateStore::answersInFull(const std::optional<qint64> &requested) const
{
    return !requested || *requested > m_currentSequence
        || (*requested < m_currentSequence && !m_batches.empty() && m_batches.front().sequence - 1 > *requested);
}

bool SyncStateStore::holdsReminders(const ChangeBatch &batch)
{
    return !batch.upserts.empty() || !batch.deletedIDs.isEmpty();
}

template <class Batches>
void SyncStateStore::mergeBatches(
    JournalAnswer &answer, Batches first, Batches last, const QList<ReminderListDirectoryPayload> &listDirectory)
{
    auto &envelope = answer.envelope;
    // One batch of reminders is its own answer for them: it names each reminder once, and its ids
    // are sorted. Right after a large apply that one batch names every reminder the apply wrote,
    // beside a batch of the lists it made.
    if (std::count_if(first, last, holdsReminders) == 1) {
        const auto only = std::find_if(first, last, holdsReminders);
        answer.items = only->upserts;
        envelope.deleted_ids = only->deletedIDs;
    } else {
        QHash<QString, ReminderPayloadRef> items;
        QSet<QString> deleted;
        // Sized once: the changes after a first pull name every reminder.
        qsizetype upserts = 0;
        for (auto batch = first; batch != last; ++batch) {
            upserts += qsizetype(batch->upserts.size());
        }
        items.reserve(upserts);
        for (auto batch = first; batch != last; ++batch) {
            for (const auto &payload : batch->upserts) {
                deleted.remove(payload->local_id);
                items.insert(payload->local_id, payload);
            }
            for (const auto &id : batch->deletedIDs) {
                items.remove(id);
                deleted.insert(id);
            }
        }
        answer.items.assign(items.cbegin(), items.cend());
        envelope.deleted_ids = sorted(deleted);
    }

    QSet<QString> changedLists;
    QSet<QString> deletedLists;
    for (auto batch = first; batch != last; ++batch) {
        for (const auto &id : batch->changedListIDs) {
            deletedLists.remove(id);
            changedLists.insert(id);
        }
        for (const auto &id : batch->deletedListIDs) {
            changedLists.remove(id);
            deletedLists.insert(id);
        }
    }
    envelope.deleted_list_ids = sorted(deletedLists);
    for (const auto &list : listDirectory) {
        if (changedLists.contains(list.list_id)) {
            envelope.lists.append(list);
        }
    }
}

std::vector<ReminderPayloadRef> SyncStateStore::snapshotPayloads() const
{
    if (m_sortedSnapshotVersion != m_snapshotVersion) {
        m_sortedSnapshot.assign(m_snapshotById.cbegin(), m_snapshotById.cend());
        sortByLocalID(m_sortedSnapshot);
        m_sortedSnapshotVersion = m_snapshotVersion;
    }
    return m_sortedSnapshot;
}

QCoro::Task<std::vector<ReminderPayloadRef>> SyncStateStore::snapshotPayloadsInBackground() const
{
    // Below this the sort is shorter than handing it over.
    static constexpr std::size_t sortedAwayFrom = 2000;
    if (m_sortedSnapshotVersion == m_snapshotVersion || std::size_t(m_snapshotById.size()) < sortedAwayFrom) {
        co_return snapshotPayloads();
    }
    // Each sort of a whole store of tens of thousands was a tenth of a second of the window's
    // time, twice an apply. The table is shared, not copied: it is replaced, never changed, once
    // made.
    const quint64 version = m_snapshotVersion;
    auto sorting = std::make_shared<std::pair<QHash<QString, ReminderPayloadRef>, std::vector<ReminderPayloadRef>>>(
        m_snapshotById, std::vector<ReminderPayloadRef>());
    // Built before the await: a lambda temporary inside the await expression does not survive the
    // suspension intact with this compiler.
    std::function<void()> work = [sorting] {
        sorting->second.assign(sorting->first.cbegin(), sorting->first.cend());
        sortByLocalID(sorting->second);
        sorting->first = {};
    };
    co_await m_clock.runOffMainThread(std::move(work));
    if (m_snapshotVersion != version) {
        // The store was read again meanwhile: its caller wants the snapshot as it is now, sorted
        // here the one time it changes under the sort.
        releaseOffMainThread(std::move(sorting));
        co_return snapshotPayloads();
    }
    m_sortedSnapshot = std::move(sorting->second);
    m_sortedSnapshotVersion = version;
    // A copy of the shared references, made by a call: co_return of the member itself would move
    // it out (the task's promise takes any lvalue it is given as its own).
    co_return snapshotPayloads();
}

SyncStateSnapshot SyncStateStore::currentSnapshot() const
{
    SyncStateSnapshot snapshot;
    const auto items = snapshotPayloads();
    snapshot.items.reserve(qsizetype(items.size()));
    for (const auto &payload : items) {
        snapshot.items.append(*payload);
    }
    snapshot.lists = m_listDirectory;
    return snapshot;
}

} // namespace quorvin

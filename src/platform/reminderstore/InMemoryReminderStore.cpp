/*
 * Keeps the reminder data as one staged state plus a stack of undo closures. Each write goes
 * through stage(), which changes m_working and records how to reverse the change, so the committed
 * state is rebuilt on demand by running the undo steps last to first. commit() hands the staged
 * state to persist(), then concludeCommit() drops the undo steps that became durable.
 * commitInBackground() does the same through a shared Flight: its write runs on another thread and
 * its outcome is settled on the main thread. The id-to-position hashes mirror m_working and are
 * patched or rebuilt after each change, and every public reader and writer starts with
 * requireAccess().
 */
#include "platform/reminderstore/InMemoryReminderStore.h"

#include <QPointer>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace quorvin {

namespace {

// Instants are kept in UTC so that what is read back from the file equals what was saved.
void toUtc(std::optional<QDateTime> &date)
{
    // An invalid date is left as it is; saveReminder rejects such dates through storable() before
    // it normalises.
    if (date && date->isValid()) {
        date = date->toUTC();
    }
}

template <typename T> auto findById(const std::vector<T> &items, const QString &id)
{
    return std::find_if(items.begin(), items.end(), [&id](const T &item) { return item.id == id; });
}

// What the store cannot hold: dates that name no instant and numbers that are no numbers.
bool storable(const Reminder &reminder)
{
    // An absent date passes; only a date that is present and invalid fails.
    const auto valid = [](const std::optional<QDateTime> &date) { return !date || date->isValid(); };
    if (!valid(reminder.completionDate) || (reminder.url && !Reminder::isUrl(*reminder.url))) {
        return false;
    }
    if (reminder.alarms) {
        for (const auto &alarm : *reminder.alarms) {
            // std::isfinite rejects both NaN and infinity, for example an offset computed from a
            // division by zero.
            if (!valid(alarm.absoluteDate) || !std::isfinite(alarm.relativeOffset)) {
                return false;
            }
            if (const auto &place = alarm.structuredLocation) {
                if (!std::isfinite(place->radius)
                    || (place->geoLocation
                        && (!std::isfinite(place->geoLocation->latitude)
                            || !std::isfinite(place->geoLocation->longitude)))) {
                    return false;
                }
            }
        }
    }
    for (const auto &rule : reminder.recurrenceRules) {
        if (rule.end && !valid(rule.end->endDate)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Shared by m_flight, the awaiting coroutine and the worker's closure, so it outlives whichever of
// them finishes first.
struct InMemoryReminderStore::Flight {
    Flight(BackgroundPersist job, std::size_t writes)
        : persist(std::move(job))
        , steps(writes)
    {
    }

    // Runs the write once: on the worker, or on the thread that must not go on before it is done
    // (which waits when the worker has it).
    void write()
    {
        // std::call_once lets exactly one thread run the write, and a second caller blocks until
        // that run returns. This is how the main thread waits for the worker.
        std::call_once(once, [this] { persist.write(); });
    }

    BackgroundPersist persist;
    // How many of the undo steps, from the first, are the writes this commit holds.
    std::size_t steps;
    std::once_flag once;
    // Set once the outcome has been taken. `failure` keeps the conclude exception so that each
    // later settle() rethrows it until a covering commit clears it.
    bool settled = false;
    std::exception_ptr failure;
};

QString InMemoryReminderStore::newId()
{
    // An injected generator replaces the random uppercase brace-less UUID, so tests get the same
    // ids on every run.
    if (m_idGenerator) {
        return m_idGenerator();
    }
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The identity is "memory:" plus a fresh UUID, so two store objects never claim to be the same
// database.
InMemoryReminderStore::InMemoryReminderStore(Clock &clock, QObject *parent)
    : ReminderStore(parent)
    , m_clock(clock)
    , m_working(initialState())
    , m_identity(u"memory:"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    reindex();
}

InMemoryReminderStore::~InMemoryReminderStore()
{
    // Only waits for the write; the outcome is not concluded, since nothing is left to report it
    // to.
    waitForBackgroundWrite();
}

InMemoryReminderStore::State InMemoryReminderStore::initialState()
{
    State state;
    state.sources.push_back(ReminderSource {u"local"_s, u"Local"_s, ReminderSource::Kind::Local});
    return state;
}

ReminderStore::AccessStatus InMemoryReminderStore::accessStatus() const
{
    return m_accessStatus;
}

bool InMemoryReminderStore::requestFullAccess()
{
    // Asks only while undetermined; after that, repeated calls return the settled answer. A
    // configured error is thrown and leaves the status undetermined, so the next request throws
    // again.
    if (m_accessStatus == AccessStatus::NotDetermined) {
        if (m_accessError) {
            throw *m_accessError;
        }
        m_accessStatus = m_accessAnswer ? AccessStatus::FullAccess : AccessStatus::Denied;
    }
    return m_accessStatus == AccessStatus::FullAccess;
}

void InMemoryReminderStore::requireAccess() const
{
    if (m_accessStatus != AccessStatus::FullAccess) {
        throw ReminderStoreError(ReminderStoreError::AccessDenied, u"No full access to reminders"_s);
    }
    // Loading the data on first use is no change of the store's contents.
    const_cast<InMemoryReminderStore *>(this)->ensureLoaded();
}

void InMemoryReminderStore::throwInjectedFailure()
{
    // The failure is moved out and cleared before it is thrown, so one failNextWrite() affects
    // exactly one call.
    if (m_injectedFailure) {
        auto error = std::move(*m_injectedFailure);
        m_injectedFailure.reset();
        throw error;
    }
}

std::vector<ReminderSource> InMemoryReminderStore::sources() const
{
    requireAccess();
    return m_working.sources;
}

std::vector<ReminderList> InMemoryReminderStore::lists() const
{
    requireAccess();
    return m_working.lists;
}

std::optional<ReminderList> InMemoryReminderStore::list(const QString &id) const
{
    requireAccess();
    const auto position = listPosition(id);
    if (position < 0) {
        return std::nullopt;
    }
    return m_working.lists[std::size_t(position)];
}

std::optional<ReminderList> InMemoryReminderStore::defaultListForNewReminders() const
{
    requireAccess();
    if (m_working.defaultListId) {
        if (const auto position = listPosition(*m_working.defaultListId); position >= 0) {
            return m_working.lists[std::size_t(position)];
        }
    }
    if (m_working.lists.empty()) {
        return std::nullopt;
    }
    return m_working.lists.front();
}

std::vector<Reminder> InMemoryReminderStore::reminders(const std::optional<QStringList> &listIds) const
{
    requireAccess();
    // An absent filter returns every reminder; a present but empty list matches none.
    const QSet<QString> wanted = listIds ? QSet<QString>(listIds->begin(), listIds->end()) : QSet<QString>();
    std::vector<Reminder> result;
    // Reserves the full size only when nothing is filtered out.
    result.reserve(listIds ? 0 : m_working.reminders.size());
    for (const Reminder &reminder : m_working.reminders) {
        if (!listIds || wanted.contains(reminder.listId)) {
            result.push_back(reminder);
        }
    }
    return result;
}

std::optional<Reminder> InMemoryReminderStore::reminder(const QString &id) const
{
    requireAccess();
    const auto position = reminderPosition(id);
    if (position < 0) {
        return std::nullopt;
    }
    return m_working.reminders[std::size_t(position)];
}

std::optional<ReminderRecord> InMemoryReminderStore::reminderRecord(const QString &id) const
{
    requireAccess();
    const auto position = reminderPosition(id);
    if (position < 0) {
        return std::nullopt;
    }
    return m_working.reminders[std::size_t(position)];
}

std::size_t InMemoryReminderStore::reminderCount() const
{
    requireAccess();
    return m_working.reminders.size();
}

std::vector<ReminderRecord> InMemoryReminderStore::reminderSlice(std::size_t from, std::size_t count) const
{
    requireAccess();
    const auto &all = m_working.reminders;
    // Clamps both ends to the data. With 10 reminders, from=8 and count=5 give positions 8 to 10
    // (two records); from=20 gives an empty slice.
    const auto begin = std::min(from, all.size());
    const auto end = begin + std::min(count, all.size() - begin);
    return {all.begin() + std::ptrdiff_t(begin), all.begin() + std::ptrdiff_t(end)};
}

void InMemoryReminderStore::reserveReminders(std::size_t count)
{
    // Grows both the vector and the position hash for `count` more items, so a bulk load does not
    // rehash repeatedly.
    const auto wanted = m_working.reminders.size() + count;
    m_working.reminders.reserve(wanted);
    m_reminderPositions.reserve(qsizetype(wanted));
}

qsizetype InMemoryReminderStore::reminderPosition(const QString &id) const
{
    // An empty id always maps to -1, so an unsaved item is never matched to a stored one.
    return id.isEmpty() ? -1 : m_reminderPositions.value(id, -1);
}

qsizetype InMemoryReminderStore::listPosition(const QString &id) const
{
    return id.isEmpty() ? -1 : m_listPositions.value(id, -1);
}

void InMemoryReminderStore::reindex()
{
    // Rebuilt from scratch; with a duplicate id, the later position wins because QHash::insert
    // replaces.
    m_reminderPositions.clear();
    m_reminderPositions.reserve(qsizetype(m_working.reminders.size()));
    for (std::size_t i = 0; i < m_working.reminders.size(); ++i) {
        m_reminderPositions.insert(m_working.reminders[i]->id, qsizetype(i));
    }
    m_listPositions.clear();
    m_listPositions.reserve(qsizetype(m_working.lists.size()));
    for (std::size_t i = 0; i < m_working.lists.size(); ++i) {
        m_listPositions.insert(m_working.lists[i].id, qsizetype(i));
    }
}

Reminder InMemoryReminderStore::normalised(Reminder reminder) const
{
    // An incomplete reminder never keeps a completion date. All instants are then put in UTC so
    // that the comparison with the stored copy in saveReminder is not fooled by a different zone.
    if (!reminder.completed) {
        reminder.completionDate.reset();
    }
    toUtc(reminder.completionDate);
    if (reminder.alarms) {
        for (auto &alarm : *reminder.alarms) {
            toUtc(alarm.absoluteDate);
        }
    }
    for (auto &rule : reminder.recurrenceRules) {
        if (rule.end) {
            toUtc(rule.end->endDate);
        }
    }
    return reminder;
}

Reminder InMemoryReminderStore::saveReminder(Reminder reminder, bool commitNow)
{
    requireAccess();
    // The counter and the injected failure come before validation, so a failed attempt is still
    // counted. Validation comes before staging, so a rejected save stages nothing.
    ++m_counters.reminderSaves;
    throwInjectedFailure();

    if (reminder.priority < 0 || reminder.priority > 9) {
        throw ReminderStoreError(
            ReminderStoreError::InvalidItem, u"Reminder priority %1 is outside 0-9"_s.arg(reminder.priority));
    }
    if (listPosition(reminder.listId) < 0) {
        throw ReminderStoreError(
            ReminderStoreError::InvalidItem, u"Reminder list \"%1\" does not exist"_s.arg(reminder.listId));
    }
    // An empty URL counts as no URL, so storable() does not reject it.
    if (reminder.url && reminder.url->isEmpty()) {
        reminder.url.reset();
    }
    if (!storable(reminder)) {
        throw ReminderStoreError(ReminderStoreError::InvalidItem, u"Reminder holds an invalid date, URL or number"_s);
    }
    reminder = normalised(std::move(reminder));

    if (reminder.id.isEmpty()) {
        const auto now = m_clock.now().toUTC();
        reminder.id = newId();
        // A caller-supplied non-empty externalId is kept; otherwise a second fresh id is used.
        if (!reminder.externalId || reminder.externalId->isEmpty()) {
            reminder.externalId = newId();
        }
        if (reminder.completed && !reminder.completionDate) {
            reminder.completionDate = now;
        }
        reminder.creationDate = now;
        reminder.lastModifiedDate = now;
        // The change closure captures `reminder` by reference; this is safe because stage() runs
        // it at once. The undo pops the last item, which is only right because undo steps run last
        // to first.
        stage([&reminder](State &state) { state.reminders.push_back(reminder); },
            [](State &state) { state.reminders.pop_back(); });
        // After the push, the new reminder sits at size-1.
        m_reminderPositions.insert(reminder.id, qsizetype(m_working.reminders.size()) - 1);
    } else {
        const auto index = reminderPosition(reminder.id);
        if (index < 0) {
            throw ReminderStoreError(
                ReminderStoreError::NotFound, u"Reminder \"%1\" does not exist"_s.arg(reminder.id));
        }
        const ReminderRecord &found = m_working.reminders[std::size_t(index)];
        // The bookkeeping fields come from the stored copy, so the comparison below sees only what
        // the caller can change.
        reminder.externalId = found->externalId;
        reminder.creationDate = found->creationDate;
        reminder.lastModifiedDate = found->lastModifiedDate;
        if (reminder.completed && !reminder.completionDate) {
            // Re-saving an already completed reminder without a date keeps its first completion
            // date; a newly completed one gets the current time.
            reminder.completionDate
                = found->completed && found->completionDate ? found->completionDate : m_clock.now().toUTC();
        }
        // An unchanged save stages nothing. No undo step, no version bump, and a commit with
        // nothing pending returns early.
        if (reminder != *found) {
            reminder.lastModifiedDate = m_clock.now().toUTC();
            // `old = found` copies the stored record into the undo closure, since the slot is
            // overwritten next.
            stage([&reminder, index](State &state) { state.reminders[std::size_t(index)] = reminder; },
                [old = found, index](State &state) { state.reminders[std::size_t(index)] = old; });
        }
    }
    if (commitNow) {
        commit();
    }
    return reminder;
}

void InMemoryReminderStore::removeReminder(const QString &id, bool commitNow)
{
    requireAccess();
    ++m_counters.reminderRemovals;
    throwInjectedFailure();
    const auto index = reminderPosition(id);
    if (index < 0) {
        throw ReminderStoreError(ReminderStoreError::NotFound, u"Reminder \"%1\" does not exist"_s.arg(id));
    }
    // The id leaves the index before staging. The positions that shift are patched below rather
    // than rebuilding the whole index.
    m_reminderPositions.remove(id);
    // The undo re-inserts at the same index, which holds only while the later steps have already
    // been undone.
    stage([index](State &state) { state.reminders.erase(state.reminders.begin() + index); },
        [old = m_working.reminders[std::size_t(index)], index](
            State &state) { state.reminders.insert(state.reminders.begin() + index, old); });
    // Only the reminders after the removed one moved up.
    for (auto i = std::size_t(index); i < m_working.reminders.size(); ++i) {
        // After the erase, slot i holds the item that was at i+1. Removing index 2 of 5 renumbers
        // the former 3 and 4 as 2 and 3.
        m_reminderPositions[m_working.reminders[i]->id] = qsizetype(i);
    }
    if (commitNow) {
        commit();
    }
}

ReminderList InMemoryReminderStore::saveList(ReminderList list, bool commitNow)
{
    requireAccess();
    ++m_counters.listSaves;
    throwInjectedFailure();
    // A list must name an existing source; an empty source id is rejected without a lookup.
    if (list.sourceId.isEmpty() || findById(m_working.sources, list.sourceId) == m_working.sources.end()) {
        throw ReminderStoreError(
            ReminderStoreError::InvalidItem, u"Reminder source \"%1\" does not exist"_s.arg(list.sourceId));
    }
    if (list.id.isEmpty()) {
        list.id = newId();
        stage([&list](State &state) { state.lists.push_back(list); }, [](State &state) { state.lists.pop_back(); });
        m_listPositions.insert(list.id, qsizetype(m_working.lists.size()) - 1);
    } else {
        const auto index = listPosition(list.id);
        if (index < 0) {
            throw ReminderStoreError(
                ReminderStoreError::NotFound, u"Reminder list \"%1\" does not exist"_s.arg(list.id));
        }
        // An unchanged list stages nothing, as with reminders.
        if (list != m_working.lists[std::size_t(index)]) {
            stage([&list, index](State &state) { state.lists[std::size_t(index)] = list; },
                [old = m_working.lists[std::size_t(index)], index](
                    State &state) { state.lists[std::size_t(index)] = old; });
        }
    }
    if (commitNow) {
        commit();
    }
    return list;
}

void InMemoryReminderStore::removeList(const QString &id, bool commitNow)
{
    requireAccess();
    ++m_counters.listRemovals;
    throwInjectedFailure();
    if (listPosition(id) < 0) {
        throw ReminderStoreError(ReminderStoreError::NotFound, u"Reminder list \"%1\" does not exist"_s.arg(id));
    }
    // Removes the list, its reminders and, if it was the default, the default choice. The undo
    // restores a full snapshot of the state, so this step costs a copy of everything.
    stage(
        [&id](State &state) {
            std::erase_if(state.lists, [&id](const ReminderList &list) { return list.id == id; });
            std::erase_if(state.reminders, [&id](const Reminder &reminder) { return reminder.listId == id; });
            if (state.defaultListId == id) {
                state.defaultListId.reset();
            }
        },
        [before = m_working](State &state) { state = before; });
    // Whole rebuild, because removing many reminders shifts positions throughout.
    reindex();
    if (commitNow) {
        commit();
    }
}

std::vector<ReminderSource> InMemoryReminderStore::setSources(std::vector<ReminderSource> sources)
{
    requireAccess();
    throwInjectedFailure();
    for (auto &source : sources) {
        if (source.id.isEmpty()) {
            source.id = newId();
        }
    }
    stage(
        [&sources](State &state) {
            state.sources = sources;
            std::vector<QString> gone;
            // Lists whose source is no longer given are removed, and their ids are collected so
            // their reminders go too.
            std::erase_if(state.lists, [&](const ReminderList &list) {
                const bool orphan = findById(sources, list.sourceId) == sources.end();
                if (orphan) {
                    gone.push_back(list.id);
                }
                return orphan;
            });
            std::erase_if(state.reminders, [&gone](const Reminder &reminder) {
                return std::find(gone.begin(), gone.end(), reminder.listId) != gone.end();
            });
        },
        [before = m_working](State &state) { state = before; });
    reindex();
    // Always commits, like setDefaultListId; a commit with nothing pending returns after settling.
    commit();
    return sources;
}

void InMemoryReminderStore::setDefaultListId(std::optional<QString> listId)
{
    requireAccess();
    throwInjectedFailure();
    if (m_working.defaultListId != listId) {
        stage([&listId](State &state) { state.defaultListId = listId; },
            [old = m_working.defaultListId](State &state) { state.defaultListId = old; });
    }
    commit();
}

void InMemoryReminderStore::stage(const std::function<void(State &)> &change, std::function<void(State &)> undo)
{
    // The undo is recorded before the change runs. Each change bumps the contents version and
    // marks the store pending.
    m_undo.push_back(std::move(undo));
    change(m_working);
    ++m_contentsVersion;
    m_pending = true;
}

void InMemoryReminderStore::commit()
{
    // Never two writes at once: the later would land first, and the earlier over it.
    settleBackgroundCommit();
    // Order matters: a background write settles first, then the data is loaded, then an injected
    // failure can fire. Each of these happens before an empty commit returns.
    ensureLoaded();
    throwInjectedFailure();
    // refusedByLastCommit() is cleared by every commit, even one with nothing to write.
    m_refusedReminders.clear();
    if (!m_pending) {
        return;
    }
    if (m_refuse) {
        dropRefusedWrites(m_refuse);
    }
    commitStaged();
}

void InMemoryReminderStore::commitStaged()
{
    m_refusedByPersist.clear();
    // If persist() throws, the undo steps and m_pending stay as they were, so every write stays
    // staged. Reminders that persist() named through refuseWrites() are rolled back afterwards.
    persist(m_working);
    dropWritesRefusedByPersist();
    concludeCommit(m_undo.size());
}

void InMemoryReminderStore::concludeCommit(std::size_t steps)
{
    // The first `steps` undo steps are now durable. For example, a flight over 3 steps with 2
    // staged since leaves 2 undo steps, and the store stays pending.
    m_undo.erase(m_undo.begin(), m_undo.begin() + std::ptrdiff_t(steps));
    m_pending = !m_undo.empty();
    ++m_counters.commits;
    // One past the highest number ever seen. With generation 3 and highest 7, the next commit gets
    // 8, so an older copy's number is never reused.
    m_generation = nextGeneration();
    m_highestGeneration = m_generation;
    // A commit whose write failed left its writes staged, first in line: once a later commit
    // made them durable, that write's failure lost nothing.
    if (const auto failed = m_failedFlight.lock(); failed && failed->steps <= steps) {
        failed->failure = nullptr;
        m_failedFlight.reset();
    }
    // Queued rather than emitted, so listeners run after the current call returns.
    queueChanged();
}

QCoro::Task<void> InMemoryReminderStore::commitInBackground()
{
    settleBackgroundCommit();
    ensureLoaded();
    throwInjectedFailure();
    m_refusedReminders.clear();
    if (!m_pending) {
        co_return;
    }
    if (m_refuse) {
        dropRefusedWrites(m_refuse);
    }
    // The job is built from the state as staged now. The Flight records the current undo count, so
    // writes staged during the wait are not counted as durable.
    auto job = persistInBackground(m_working);
    if (!job) {
        commitStaged();
        co_return;
    }
    const auto flight = std::make_shared<Flight>(std::move(*job), m_undo.size());
    m_flight = flight;
    // Detects the store being destroyed while the coroutine is suspended.
    QPointer<InMemoryReminderStore> self(this);
    // Built before the await: a lambda temporary inside the await expression does not survive the
    // suspension intact with this compiler.
    std::function<void()> work = [flight] { flight->write(); };
    co_await m_clock.runOffMainThread(std::move(work));
    if (!self) {
        // The store is gone, so the outcome cannot be concluded; the awaiting caller is told the
        // write failed.
        throw ReminderStoreError(ReminderStoreError::WriteFailed, u"Reminder database closed during a commit"_s);
    }
    settle(flight);
}

void InMemoryReminderStore::settle(const std::shared_ptr<Flight> &flight)
{
    // std::exchange lets conclude run once, whether the coroutine or settleBackgroundCommit() gets
    // there first. A later call only rethrows.
    if (!std::exchange(flight->settled, true)) {
        // Cleared only if this flight is still the current one.
        if (m_flight == flight) {
            m_flight.reset();
        }
        try {
            m_refusedByPersist.clear();
            flight->persist.conclude();
            dropWritesRefusedByPersist();
            // Only its own writes are durable; those staged since stay staged.
            concludeCommit(flight->steps);
        } catch (...) {
            // The undo steps are left alone, so the flight's writes stay staged at the front for
            // the next commit.
            flight->failure = std::current_exception();
            m_failedFlight = flight;
        }
    }
    if (flight->failure) {
        std::rethrow_exception(flight->failure);
    }
}

void InMemoryReminderStore::settleBackgroundCommit()
{
    if (const auto flight = m_flight) {
        // Runs the write here if the worker has not started it, or blocks until the worker's run
        // ends, before the outcome is taken.
        flight->write();
        try {
            settle(flight);
        } catch (...) {
            // Its caller hears of it; the writes stay staged for whoever commits next.
        }
    }
}

void InMemoryReminderStore::waitForBackgroundWrite()
{
    if (m_flight) {
        // Write only, with no conclude: the outcome is not taken.
        m_flight->write();
    }
}

void InMemoryReminderStore::dropRefusedWrites(const std::function<bool(const Reminder &)> &refuse)
{
    // Rare (a test knob, or a database refusing an item), so the committed state is worked out.
    const State committed = committedState();
    QHash<QString, const ReminderRecord *> before;
    for (const auto &record : committed.reminders) {
        // The pointers point into `committed`, which lives until the function returns.
        before.insert(record->id, &record);
    }
    QSet<QString> staged;
    std::vector<ReminderRecord> kept;
    for (const auto &record : m_working.reminders) {
        staged.insert(record->id);
        const auto *old = before.value(record->id);
        // A record equal to its committed copy is no write, so it is never refused.
        if ((old && *old == record) || !refuse(record)) {
            kept.push_back(record);
            continue;
        }
        m_refusedReminders << record->id;
        if (old) {
            kept.push_back(*old);
        }
    }
    for (const auto &record : committed.reminders) {
        // Committed reminders absent from the staged state are removals; a refused removal is
        // restored.
        if (!staged.contains(record->id) && refuse(record)) {
            m_refusedReminders << record->id;
            kept.push_back(record);
        }
    }
    m_working.reminders = std::move(kept);
    // The reminders were replaced, so the version moves and the positions are rebuilt.
    ++m_contentsVersion;
    reindex();
}

void InMemoryReminderStore::dropWritesRefusedByPersist()
{
    if (!m_refusedByPersist.isEmpty()) {
        const auto ids = QSet<QString>(m_refusedByPersist.begin(), m_refusedByPersist.end());
        dropRefusedWrites([&ids](const Reminder &reminder) { return ids.contains(reminder.id); });
    }
}

InMemoryReminderStore::State InMemoryReminderStore::committedState() const
{
    State state = m_working;
    // Runs the undo steps last to first on a copy; m_working is untouched.
    for (auto step = m_undo.rbegin(); step != m_undo.rend(); ++step) {
        (*step)(state);
    }
    return state;
}

void InMemoryReminderStore::reset()
{
    // The writes of a commit running in the background are its to decide.
    const std::size_t committing = m_flight ? m_flight->steps : 0;
    if (m_undo.size() > committing) {
        ++m_contentsVersion;
    }
    // A failed flight that held steps being undone now names writes that no longer exist, so it is
    // forgotten.
    if (const auto failed = m_failedFlight.lock(); failed && failed->steps > committing) {
        m_failedFlight.reset();
    }
    while (m_undo.size() > committing) {
        m_undo.back()(m_working);
        m_undo.pop_back();
    }
    // Still pending when the background flight's steps remain.
    m_pending = !m_undo.empty();
    reindex();
}

bool InMemoryReminderStore::hasUncommittedChanges() const
{
    return m_pending;
}

void InMemoryReminderStore::replaceState(State state)
{
    // Counted as an outside change, then loaded as the new committed state, then signalled.
    ++m_counters.outsideChanges;
    loadState(std::move(state));
    queueChanged();
}

void InMemoryReminderStore::loadState(State state)
{
    // A running background write settles first, so it cannot land over the new state. Any staged
    // writes being discarded count as one more outside change.
    settleBackgroundCommit();
    if (m_pending) {
        ++m_counters.outsideChanges;
    }
    m_working = std::move(state);
    ++m_contentsVersion;
    // With the undo stack cleared, the whole new state counts as committed.
    m_undo.clear();
    m_failedFlight.reset();
    m_pending = false;
    reindex();
}

void InMemoryReminderStore::loseRemindersAsARestartedDatabaseWould(const QStringList &ids)
{
    const QSet<QString> named(ids.cbegin(), ids.cend());
    // The staged writes are dropped by the loss; what goes is the committed state without them.
    State state = committedState();
    QSet<QString> lost;
    std::erase_if(state.reminders, [&](const Reminder &reminder) {
        if (!named.contains(reminder.id)) {
            return false;
        }
        lost.insert(reminder.id);
        return true;
    });
    // `present` is always false here, so nothing earlier is cleared from the loss set.
    noteLostByDatabase(lost, [](const QString &) { return false; });
    replaceState(std::move(state));
}

void InMemoryReminderStore::bringBackAsARestartedDatabaseWould(const std::vector<Reminder> &reminders)
{
    State state = committedState();
    QSet<QString> back;
    for (const auto &reminder : reminders) {
        back.insert(reminder.id);
        // Appended at the end, under the ids they carry.
        state.reminders.push_back(reminder);
    }
    // No new losses; each id brought back leaves the loss set.
    noteLostByDatabase({}, [&back](const QString &id) { return back.contains(id); });
    replaceState(std::move(state));
}

void InMemoryReminderStore::noteLostByDatabase(
    const QSet<QString> &ids, const std::function<bool(const QString &)> &present)
{
    // Removes first, then adds, so an id both present and newly lost ends up lost.
    m_lostByDatabase.removeIf([&present](const QString &id) { return present(id); });
    m_lostByDatabase.unite(ids);
}

QHash<QString, QString> InMemoryReminderStore::progressMarks() const
{
    // The empty string is the key of the one part, marked by the current generation.
    return {{QString(), QString::number(m_generation)}};
}

namespace {

// The highest of the numbers among `marks`; 0 when none is one.
quint64 highestNumber(const QStringList &marks)
{
    quint64 highest = 0;
    for (const auto &mark : marks) {
        bool readable = false;
        // Unreadable marks are skipped: {"3", "x", "12"} gives 12.
        const quint64 number = mark.toULongLong(&readable);
        if (readable) {
            highest = std::max(highest, number);
        }
    }
    return highest;
}

} // namespace

ReminderStore::PartSince InMemoryReminderStore::partSince(const QString &part, const QStringList &seen) const
{
    // Only the empty-named part can go back. With generation 5 and seen {"7"}, it went back.
    return part.isEmpty() && m_generation < highestNumber(seen) ? PartSince::WentBack : PartSince::Kept;
}

void InMemoryReminderStore::numberWritesAbove(const QHash<QString, QStringList> &seen)
{
    // Only marks seen for the empty-named part count; the highest never goes down here.
    m_highestGeneration = std::max(m_highestGeneration, highestNumber(seen.value(QString())));
}

void InMemoryReminderStore::setGeneration(quint64 generation)
{
    m_generation = generation;
    m_highestGeneration = std::max(m_highestGeneration, generation);
}

void InMemoryReminderStore::setListsSettled(bool settled)
{
    // Signals only on a change to settled, not on repeated calls or on unsettling.
    if (std::exchange(m_listsSettled, settled) != settled && settled) {
        Q_EMIT listsHaveSettled();
    }
}

void InMemoryReminderStore::putBack(SavedCopy copy)
{
    // replaceState() leaves the numbers alone. Both are then set to the copy's, so the highest
    // drops back as well.
    replaceState(std::move(copy.state));
    // An older copy knows nothing of the numbers after its own.
    m_generation = copy.generation;
    m_highestGeneration = copy.generation;
}

void InMemoryReminderStore::queueChanged()
{
    // Each call queues its own emission, delivered from the event loop after the current call
    // returns.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
}

} // namespace quorvin

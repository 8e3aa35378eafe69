#include "platform/reminderstore/eds/EdsReminderStore.h"

#include "platform/reminderstore/eds/Concurrently.h"
#include "platform/reminderstore/eds/ICalendarMapping.h"
#include "platform/reminderstore/eds/Strings.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QRegularExpression>

#include <glib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

using namespace Qt::Literals::StringLiterals;

namespace quorvin {

namespace {

// Past this many to-dos of one list, reading the whole list is cheaper than asking for each.
constexpr qsizetype kWholeListThreshold = 50;

ICalComponentPtr clone(const ICalComponentPtr &todo)
{
    return ICalComponentPtr(icalcomponent_new_clone(todo.get()));
}

// What the user wrote; the database stamps the two dates itself.
Reminder content(Reminder reminder)
{
    reminder.creationDate.reset();
    reminder.lastModifiedDate.reset();
    return reminder;
}

Reminder readTodo(icalcomponent *todo, const QString &listId)
{
    auto reminder = ICalendarMapping::read(todo);
    reminder.listId = listId;
    return reminder;
}

QString uidOf(icalcomponent *todo)
{
    return QString::fromUtf8(icalcomponent_get_uid(todo));
}

QHash<QString, qsizetype> positionsOf(const std::vector<ReminderRecord> &reminders)
{
    QHash<QString, qsizetype> positions;
    positions.reserve(qsizetype(reminders.size()));
    for (std::size_t i = 0; i < reminders.size(); ++i) {
        positions.insert(reminders[i]->id, qsizetype(i));
    }
    return positions;
}

// The to-do's text but for the stamps the database puts on what it takes.
QByteArray unstamped(icalcomponent *todo)
{
    ICalComponentPtr copy(icalcomponent_new_clone(todo));
    for (const auto kind :
        {ICAL_DTSTAMP_PROPERTY, ICAL_LASTMODIFIED_PROPERTY, ICAL_CREATED_PROPERTY, ICAL_SEQUENCE_PROPERTY}) {
        while (auto *property = icalcomponent_get_first_property(copy.get(), kind)) {
            icalcomponent_remove_property(copy.get(), property);
            icalproperty_free(property);
        }
    }
    for (auto *rule = icalcomponent_get_first_property(copy.get(), ICAL_RRULE_PROPERTY); rule;
         rule = icalcomponent_get_next_property(copy.get(), ICAL_RRULE_PROPERTY)) {
        icalproperty_remove_parameter_by_name(rule, "X-EVOLUTION-ENDDATE");
    }
    char *text = icalcomponent_as_ical_string_r(copy.get());
    QByteArray result(text);
    free(text);
    return result;
}

// `theirs` with each field the change from `before` to `after` touched: what another app changed
// in a field the change left alone stays.
Reminder withChange(Reminder theirs, const Reminder &before, const Reminder &after)
{
    const auto take = [](auto &field, const auto &was, const auto &now) {
        if (was != now) {
            field = now;
        }
    };
    take(theirs.externalId, before.externalId, after.externalId);
    take(theirs.title, before.title, after.title);
    take(theirs.notes, before.notes, after.notes);
    take(theirs.url, before.url, after.url);
    take(theirs.startDateComponents, before.startDateComponents, after.startDateComponents);
    take(theirs.dueDateComponents, before.dueDateComponents, after.dueDateComponents);
    take(theirs.timeZone, before.timeZone, after.timeZone);
    take(theirs.priority, before.priority, after.priority);
    take(theirs.completed, before.completed, after.completed);
    take(theirs.completionDate, before.completionDate, after.completionDate);
    take(theirs.alarms, before.alarms, after.alarms);
    take(theirs.recurrenceRules, before.recurrenceRules, after.recurrenceRules);
    return theirs;
}

void put(std::vector<ReminderRecord> &reminders, QHash<QString, qsizetype> &positions, Reminder reminder)
{
    if (const auto at = positions.value(reminder.id, -1); at >= 0) {
        reminders[std::size_t(at)] = std::move(reminder);
        return;
    }
    positions.insert(reminder.id, qsizetype(reminders.size()));
    reminders.emplace_back(std::move(reminder));
}

} // namespace

EdsReminderStore::EdsReminderStore(Clock &clock, QObject *parent)
    : InMemoryReminderStore(clock, parent)
{
    // News comes in bursts (a view reports in chunks); one pass takes a burst.
    m_settle.setSingleShot(true);
    m_settle.setInterval(50);
    connect(&m_settle, &QTimer::timeout, this, [this] { applyNews(); });
    // The reading that settles the lists waits for the news of the registry to be applied.
    m_listsSettle.setSingleShot(true);
    m_listsSettle.setTimerType(Qt::PreciseTimer);
    connect(&m_listsSettle, &QTimer::timeout, this, [this] {
        m_listsSettleDue = true;
        m_listsNews = true;
        scheduleNews();
    });
    m_unsureRetry.setSingleShot(true);
    m_unsureRetry.setInterval(1000);
    connect(&m_unsureRetry, &QTimer::timeout, this, [this] { scheduleNews(); });
    m_removalNewsEnd.setSingleShot(true);
    connect(&m_removalNewsEnd, &QTimer::timeout, this, &EdsReminderStore::endRemovalNews);
    if (auto *dispatcher = QAbstractEventDispatcher::instance();
        dispatcher && !dispatcher->inherits("QEventDispatcherGlib")) {
        m_pump.setInterval(100);
        connect(&m_pump, &QTimer::timeout, this, [] {
            for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) { }
        });
        m_pump.start();
    }
    // At quit the service still runs; the database goes first, so that nothing of it is left
    // to wind down once the application's objects are gone.
    if (auto *application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &EdsReminderStore::close);
    }
}

EdsReminderStore::~EdsReminderStore() = default;

void EdsReminderStore::close()
{
    m_closed = true;
    m_pump.stop();
    m_settle.stop();
    m_listsSettle.stop();
    m_unsureRetry.stop();
    m_removalNewsEnd.stop();
    abandonDatabaseCalls();
    // A commit on its worker ends at once now; it must not go on with a database that is gone.
    waitForBackgroundWrite();
    m_database.reset();
    m_entries.clear();
}

void EdsReminderStore::abandonDatabaseCalls()
{
    if (m_database) {
        m_database->abandon();
    }
}

bool EdsReminderStore::registryAvailable()
{
    const auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    if (bus.interface()->isServiceRegistered(EdsText::registryBusName)) {
        return true;
    }
    const auto activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(EdsText::registryBusName);
}

std::vector<Reminder> EdsReminderStore::takeLists(const QStringList &listIds)
{
    // Each list is mapped on its own thread as soon as it is read.
    std::vector<std::vector<ICalComponentPtr>> todos(std::size_t(listIds.size()));
    std::vector<std::vector<Reminder>> mapped(todos.size());
    m_database->openAndRead(listIds, [&](std::size_t i, std::vector<ICalComponentPtr> read) {
        for (const auto &todo : read) {
            mapped[i].push_back(readTodo(todo.get(), listIds[qsizetype(i)]));
        }
        todos[i] = std::move(read);
    });
    // One id names one reminder; a copy of a to-do in a second list is not another one. Of the
    // copies read together, the one in the list with the lowest id stands, as it does when a copy
    // turns up later, so a restart picks the copy the running store picked. A copy in a list read
    // later leaves the known one standing.
    std::vector<std::size_t> byId(mapped.size());
    for (std::size_t i = 0; i < byId.size(); ++i) {
        byId[i] = i;
    }
    std::sort(byId.begin(), byId.end(),
        [&listIds](std::size_t a, std::size_t b) { return listIds[qsizetype(a)] < listIds[qsizetype(b)]; });
    std::vector<std::vector<bool>> kept(mapped.size());
    for (const auto i : byId) {
        const auto &listId = listIds[qsizetype(i)];
        kept[i].resize(mapped[i].size());
        for (std::size_t j = 0; j < mapped[i].size(); ++j) {
            const auto &id = mapped[i][j].id;
            if (m_entries.count(id)) {
                m_copies[id].insert(listId);
                continue;
            }
            m_entries[id] = Entry {listId, std::move(todos[i][j])};
            kept[i][j] = true;
        }
    }
    std::vector<Reminder> result;
    for (std::size_t i = 0; i < mapped.size(); ++i) {
        std::vector<Reminder> inList;
        for (std::size_t j = 0; j < mapped[i].size(); ++j) {
            if (kept[i][j]) {
                inList.push_back(std::move(mapped[i][j]));
            }
        }
        std::sort(inList.begin(), inList.end(), [](const Reminder &a, const Reminder &b) {
            return std::tie(a.creationDate, a.id) < std::tie(b.creationDate, b.id);
        });
        result.insert(result.end(), std::make_move_iterator(inList.begin()), std::make_move_iterator(inList.end()));
    }
    return result;
}

void EdsReminderStore::ensureLoaded()
{
    if (m_database) {
        return;
    }
    if (m_closed) {
        throw ReminderStoreError(ReminderStoreError::Unreadable, u"The task database was closed at quit"_s);
    }
    m_database = std::make_unique<EdsDatabase>(static_cast<EdsDatabase::Listener &>(*this), m_callDeadline);
    m_entries.clear();
    m_copies.clear();
    try {
        auto lists = m_database->lists();
        std::sort(lists.begin(), lists.end(), [](const EdsDatabase::List &a, const EdsDatabase::List &b) {
            return std::tie(a.title, a.id) < std::tie(b.title, b.id);
        });
        State state;
        state.sources = m_database->sources();
        QStringList ids;
        for (const auto &list : lists) {
            ids << list.id;
            state.lists.push_back(ReminderList {list.id, list.title, list.sourceId});
        }
        // A list that cannot be read is no empty list: its reminders would count as deleted.
        state.reminders = recordsOf(takeLists(ids));
        if (m_lastReadWhenDatabaseWentAway) {
            // Back after it went away as a whole: a list that went back meanwhile lost writes it
            // had taken, and what it lost of what was last read there goes back as it was.
            auto &lastRead = *m_lastReadWhenDatabaseWentAway;
            auto positions = positionsOf(state.reminders);
            QSet<QString> lost;
            for (const auto &listId : std::as_const(ids)) {
                // Read again after a database that went away: no readable revision is no sign of
                // a list that kept everything.
                const auto since = sinceLastRead(listId);
                if (since == Since::Kept) {
                    continue;
                }
                std::vector<std::pair<QString, icalcomponent *>> inList;
                for (const auto &[id, entry] : lastRead) {
                    // One found in another list now was moved there, not lost.
                    const auto now = m_entries.find(id);
                    if (entry.listId == listId && (now == m_entries.end() || now->second.listId == listId)) {
                        inList.emplace_back(id, entry.todo.get());
                    }
                }
                if (since == Since::Restarted) {
                    inList = writtenBeforeTheDeath(listId, std::move(inList));
                }
                std::unordered_map<QString, ICalComponentPtr> held;
                for (auto &todo : m_database->readAll(listId)) {
                    held[uidOf(todo.get())] = std::move(todo);
                }
                auto written = writeBack(listId, inList, held);
                for (const auto &id : std::as_const(written.back)) {
                    // A copy: what was last read must outlast a read that fails here.
                    auto &entry = m_entries[id] = Entry {listId, clone(lastRead.at(id).todo)};
                    put(state.reminders, positions, readTodo(entry.todo.get(), listId));
                }
                lost.unite(written.lost);
            }
            noteLostByDatabase(lost, [this](const QString &id) { return m_entries.contains(id); });
        }
        m_revisions.removeIf([&ids](const auto &revision) { return !ids.contains(revision.key()); });
        m_earlierRevisions.removeIf([&ids](const auto &revisions) { return !ids.contains(revisions.key()); });
        m_unsureLists.clear();
        m_deaths.clear();
        for (const auto &listId : std::as_const(ids)) {
            noteRevision(listId);
        }
        // A list switched off stays as it was read; nothing of it is followed or written until it
        // is switched on again.
        m_offLists.clear();
        for (const auto &list : lists) {
            if (!list.enabled) {
                m_database->close(list.id);
                m_offLists.insert(list.id);
            }
        }
        m_refused.clear();
        if (const auto defaultId = m_database->defaultListId(); !defaultId.isEmpty()) {
            state.defaultListId = defaultId;
        }
        m_defaultListId = state.defaultListId;
        m_lists = state.lists;
        m_touched.clear();
        m_incoming.clear();
        m_removedNews.clear();
        m_lostLists.clear();
        m_listsNews = false;
        m_lastReadWhenDatabaseWentAway.reset();
        loadState(std::move(state));
        // The registry may show more lists a while after this first read.
        if (!std::exchange(m_listsSettling, true)) {
            m_listsSettle.start(m_listsSettleTime);
        }
        listsRead(true);
    } catch (...) {
        m_database.reset();
        m_entries.clear();
        throw;
    }
}

Reminder EdsReminderStore::saveReminder(Reminder reminder, bool commitNow)
{
    ensureLoaded();
    // A description is there or not; other apps drop an empty one.
    if (reminder.notes && reminder.notes->isEmpty()) {
        reminder.notes.reset();
    }
    if (const auto reason = ICalendarMapping::unstorableReason(reminder)) {
        throw ReminderStoreError(
            ReminderStoreError::InvalidItem, u"The task database cannot hold it: %1"_s.arg(*reason));
    }
    auto saved = InMemoryReminderStore::saveReminder(std::move(reminder), false);
    m_touched.insert(saved.id);
    if (commitNow) {
        commit();
    }
    return saved;
}

void EdsReminderStore::removeReminder(const QString &id, bool commitNow)
{
    InMemoryReminderStore::removeReminder(id, false);
    m_touched.insert(id);
    if (commitNow) {
        commit();
    }
}

ReminderList EdsReminderStore::saveList(ReminderList list, bool commitNow)
{
    ensureLoaded();
    const auto committed = std::find_if(
        m_lists.begin(), m_lists.end(), [&list](const ReminderList &known) { return known.id == list.id; });
    if (list.id.isEmpty() && !m_database->canHoldNewLists(list.sourceId)) {
        throw ReminderStoreError(ReminderStoreError::InvalidItem,
            u"New task lists can be made only on this computer, not in \"%1\""_s.arg(list.sourceId));
    }
    if (committed != m_lists.end()) {
        if (committed->sourceId != list.sourceId) {
            throw ReminderStoreError(ReminderStoreError::InvalidItem, u"A task list cannot move to another account"_s);
        }
        if (committed->title != list.title && !m_database->canRename(list.id)) {
            throw ReminderStoreError(
                ReminderStoreError::InvalidItem, u"Task list \"%1\" cannot be renamed"_s.arg(committed->title));
        }
    }
    return InMemoryReminderStore::saveList(std::move(list), commitNow);
}

void EdsReminderStore::removeList(const QString &id, bool commitNow)
{
    ensureLoaded();
    const auto committed
        = std::find_if(m_lists.begin(), m_lists.end(), [&id](const ReminderList &known) { return known.id == id; });
    if (committed != m_lists.end() && !m_database->canRemove(id)) {
        throw ReminderStoreError(
            ReminderStoreError::InvalidItem, u"Task list \"%1\" cannot be removed"_s.arg(committed->title));
    }
    InMemoryReminderStore::removeList(id, commitNow);
}

bool EdsReminderStore::canRemoveList(const QString &id) const
{
    // The registry's own flags say it; a list it does not know is nothing to keep.
    return !m_database || m_database->canRemove(id)
        || std::none_of(m_lists.begin(), m_lists.end(), [&id](const ReminderList &list) { return list.id == id; });
}

void EdsReminderStore::commit()
{
    InMemoryReminderStore::commit();
    scheduleNews();
}

void EdsReminderStore::reset()
{
    InMemoryReminderStore::reset();
    m_touched = m_refused;
    scheduleNews();
}

void EdsReminderStore::persist(const State &state)
{
    auto planned = plan(state);
    execute(planned);
    remember(planned, state.lists);
    if (!planned.rejected.isEmpty()) {
        refuseWrites(planned.rejected.values());
    }
}

std::optional<InMemoryReminderStore::BackgroundPersist> EdsReminderStore::persistInBackground(const State &state)
{
    // The worker reads the plan and the database's to-dos as they were planned; until it has
    // answered, the news that would change them waits (writes count as staged), and a quit lets
    // go of the database only once it has.
    auto planned = std::make_shared<Plan>(plan(state));
    // Lists are made, renamed and let go of here: a list opened on another thread would report
    // its news where no loop runs, and one let go of there could be reporting here meanwhile.
    if (!planned->createdLists.empty() || !planned->renamedLists.empty() || !planned->removedLists.isEmpty()) {
        return std::nullopt;
    }
    auto failure = std::make_shared<std::exception_ptr>();
    auto write = [this, planned, failure] {
        try {
            execute(*planned);
        } catch (...) {
            *failure = std::current_exception();
        }
    };
    auto conclude = [this, planned, failure, lists = state.lists] {
        // News that came while the worker wrote (a backend that died under it among them) waited
        // for the commit; nothing else may come to take it.
        scheduleNews();
        if (*failure) {
            std::rethrow_exception(*failure);
        }
        remember(*planned, lists);
        if (!planned->rejected.isEmpty()) {
            refuseWrites(planned->rejected.values());
        }
    };
    return BackgroundPersist {std::move(write), std::move(conclude)};
}

EdsReminderStore::Plan EdsReminderStore::plan(const State &state) const
{
    QHash<QString, const ReminderList *> before;
    for (const auto &list : m_lists) {
        before.insert(list.id, &list);
    }
    QSet<QString> after;
    Plan plan;
    for (const auto &list : state.lists) {
        after.insert(list.id);
        if (const auto *old = before.value(list.id)) {
            if (old->title != list.title) {
                plan.renamedLists.emplace_back(list, old->title);
            }
        } else {
            plan.createdLists.push_back(list);
        }
    }
    for (const auto &list : m_lists) {
        if (!after.contains(list.id)) {
            plan.removedLists << list.id;
        }
    }

    // The batches, by list in the state's order, then the lists going away.
    for (const auto &list : state.lists) {
        plan.order << list.id;
    }
    plan.order << plan.removedLists;
    if (!plan.removedLists.isEmpty()) {
        plan.keepUnreadIn = keepingListOf(state, [&](const QString &listId) { return after.contains(listId); });
    }
    plan.touched = m_touched;
    const auto positions = m_touched.isEmpty() ? Positions() : positionsOf(state.reminders);
    for (const auto &id : m_touched) {
        const auto at = positions.value(id, -1);
        const Reminder *wanted = at >= 0 ? &*state.reminders[std::size_t(at)] : nullptr;
        const auto entry = m_entries.find(id);
        const bool known = entry != m_entries.end();
        // A list switched off takes no writes; the change waits for it, and the rest goes on.
        if ((wanted && m_offLists.contains(wanted->listId))
            || (known && m_offLists.contains(entry->second.listId)
                && !plan.removedLists.contains(entry->second.listId))) {
            plan.refused.insert(id);
            continue;
        }
        // A to-do in a list that goes away goes with it.
        const bool liveEntry = known && !plan.removedLists.contains(entry->second.listId);
        if (!wanted) {
            if (liveEntry) {
                plan.batches[entry->second.listId].removes << id;
                plan.written.insert(id, Written {entry->second.listId, {}, std::nullopt, {}});
                // A deleted reminder leaves no copy behind to come back as itself.
                if (const auto copies = m_copies.find(id); copies != m_copies.end()) {
                    for (const auto &copyList : copies->second) {
                        if (m_database->isOpen(copyList) && !plan.removedLists.contains(copyList)) {
                            plan.batches[copyList].removes << id;
                        }
                    }
                }
            }
            continue;
        }
        if (known && entry->second.listId == wanted->listId) {
            auto patched = clone(entry->second.todo);
            // The database stamps its own dates on a write; ours alone are no reason for one.
            auto change = *wanted;
            const auto held = ICalendarMapping::read(patched.get());
            change.creationDate = held.creationDate;
            change.lastModifiedDate = held.lastModifiedDate;
            if (ICalendarMapping::update(patched.get(), change)) {
                plan.written.insert(id, Written {wanted->listId, held, change, {}});
                plan.batches[wanted->listId].modifies.emplace_back(id, std::move(patched));
            }
            continue;
        }
        // New, or moved: created in its list from what the database held, so what other apps
        // keep in it moves along.
        ICalComponentPtr todo;
        if (known) {
            todo = clone(entry->second.todo);
            ICalendarMapping::update(todo.get(), *wanted);
        } else {
            todo = ICalendarMapping::create(*wanted);
        }
        // Where another app keeps a copy under the same UID, ours is written over that copy.
        const auto copies = m_copies.find(id);
        if (copies != m_copies.end() && copies->second.contains(wanted->listId)) {
            plan.batches[wanted->listId].modifies.emplace_back(id, std::move(todo));
        } else {
            plan.batches[wanted->listId].creates.emplace_back(id, std::move(todo));
        }
        if (liveEntry) {
            plan.batches[entry->second.listId].removes << id;
            plan.moved.insert(id);
        }
    }

    return plan;
}

void EdsReminderStore::execute(Plan &plan)
{
    plan.sentAt = Steady::now();
    const auto raw = [](const std::vector<std::pair<QString, ICalComponentPtr>> &items) {
        std::vector<icalcomponent *> result;
        result.reserve(items.size());
        for (const auto &[id, todo] : items) {
            result.push_back(todo.get());
        }
        return result;
    };
    // What the database held, to put back when a later batch fails.
    const auto preImages = [this](const QStringList &ids) {
        auto images = std::make_shared<std::vector<ICalComponentPtr>>();
        for (const auto &id : ids) {
            images->push_back(clone(m_entries.at(id).todo));
        }
        return images;
    };
    // Those of `images` whose to-do is one of `ids`.
    const auto rawImages = [](const std::vector<ICalComponentPtr> &images, const QStringList &ids) {
        std::vector<icalcomponent *> result;
        for (const auto &todo : images) {
            if (ids.contains(uidOf(todo.get()))) {
                result.push_back(todo.get());
            }
        }
        return result;
    };

    std::vector<std::function<void()>> undo;
    try {
        for (const auto &list : plan.createdLists) {
            m_database->createList(list.id, list.title, list.sourceId);
            undo.push_back([this, id = list.id] {
                m_database->removeList(id);
                m_database->letGo(id);
            });
        }
        for (const auto &[list, oldTitle] : plan.renamedLists) {
            m_database->renameList(list.id, list.title);
            undo.push_back([this, id = list.id, title = oldTitle] { m_database->renameList(id, title); });
        }
        // The batches of one kind run side by side, one list each; each leaves how to undo what
        // went through, and the to-dos the database refused.
        struct Done {
            std::function<void()> undo;
            QStringList refused;
            // Patched to-dos someone took out of the list meanwhile, by list; not written.
            std::vector<std::pair<QString, QString>> gone;
            // The list written and its revision right after: a restart that loses a later batch
            // of this commit comes back bearing it.
            QString listId;
            QString revision;
        };
        using Job = std::function<Done()>;
        std::vector<std::pair<QString, QString>> gone;
        const auto runPhase = [&undo, &plan, &gone](const std::vector<Job> &jobs) {
            std::vector<Done> done(jobs.size());
            const auto errors = concurrently(jobs.size(), [&](std::size_t i) { done[i] = jobs[i](); });
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                if (!errors[i]) {
                    if (!done[i].revision.isEmpty()) {
                        plan.passedRevisions[done[i].listId].append(done[i].revision);
                    }
                    undo.push_back(std::move(done[i].undo));
                    for (const auto &id : std::as_const(done[i].refused)) {
                        plan.rejected.insert(id);
                    }
                    gone.insert(gone.end(), done[i].gone.begin(), done[i].gone.end());
                }
            }
            for (const auto &error : errors) {
                if (error) {
                    std::rethrow_exception(error);
                }
            }
        };
        const auto without = [](const QStringList &ids, const QStringList &refused) {
            QStringList result;
            for (const auto &id : ids) {
                if (!refused.contains(id)) {
                    result << id;
                }
            }
            return result;
        };
        std::vector<Job> creates;
        std::vector<Job> modifies;
        std::vector<Job> removes;
        for (const auto &listId : plan.order) {
            const auto &batch = plan.batches[listId];
            if (!batch.creates.empty()) {
                creates.push_back([this, listId, &batch, raw, without] {
                    QStringList ids;
                    for (const auto &[id, todo] : batch.creates) {
                        ids << id;
                    }
                    auto refused = m_database->create(listId, raw(batch.creates));
                    if (!refused.isEmpty()) {
                        // A database that writes a batch task by task may have written some of
                        // it before it stopped, and the retry finds them taken: a task that holds
                        // what we wrote is ours, not refused.
                        std::unordered_map<QString, Reminder> held;
                        for (const auto &todo : m_database->read(listId, refused)) {
                            held.emplace(uidOf(todo.get()), readTodo(todo.get(), listId));
                        }
                        for (const auto &[id, todo] : batch.creates) {
                            const auto there = held.find(id);
                            if (there != held.end()
                                && content(there->second) == content(readTodo(todo.get(), listId))) {
                                refused.removeAll(id);
                            }
                        }
                    }
                    return Done {[this, listId, ids = without(ids, refused)] { m_database->remove(listId, ids); },
                        std::move(refused), {}, listId, revisionAfterBatch(listId)};
                });
            }
            if (!batch.modifies.empty()) {
                QStringList ids;
                for (const auto &[id, todo] : batch.modifies) {
                    ids << id;
                }
                modifies.push_back([this, listId, &batch, ids, raw, rawImages, without, images = preImages(ids)] {
                    QStringList missing;
                    auto refused = m_database->modify(listId, raw(batch.modifies), &missing);
                    Done done {[this, listId, images, rawImages, written = without(ids, refused + missing)] {
                                   m_database->modify(listId, rawImages(*images, written));
                               },
                        std::move(refused), {}, listId, revisionAfterBatch(listId)};
                    for (const auto &id : std::as_const(missing)) {
                        done.gone.emplace_back(listId, id);
                    }
                    return done;
                });
            }
            if (!batch.removes.empty()) {
                removes.push_back([this, listId, &batch, &plan, rawImages, without, images = preImages(batch.removes)] {
                    // A move whose create was refused stays where it is.
                    const auto ids = without(batch.removes, plan.rejected.values());
                    auto refused = m_database->remove(listId, ids);
                    return Done {[this, listId, images, rawImages, removed = without(ids, refused)] {
                                     m_database->create(listId, rawImages(*images, removed));
                                 },
                        std::move(refused), {}, listId, revisionAfterBatch(listId)};
                });
            }
        }
        // The kinds touch different to-dos and go together, except that when a to-do moves
        // between lists, the removes wait until every create went through: a move is never only
        // gone.
        creates.insert(creates.end(), modifies.begin(), modifies.end());
        if (plan.moved.isEmpty()) {
            creates.insert(creates.end(), removes.begin(), removes.end());
            removes.clear();
        }
        runPhase(creates);
        // A patched to-do gone from its list was moved by another app when another list holds it
        // (such an app creates it there before it removes it here): the change goes after it once
        // the news of the move is in, and the user's move stands. One removed outright gets ours,
        // the later write, anew.
        if (!gone.empty()) {
            QHash<QString, QString> goneFrom;
            for (const auto &[listId, id] : gone) {
                goneFrom.insert(id, listId);
            }
            const auto ids = goneFrom.keys();
            for (const auto &other : std::as_const(plan.order)) {
                if (plan.removedLists.contains(other) || !m_database->isOpen(other)) {
                    continue;
                }
                for (const auto &todo : m_database->read(other, ids)) {
                    if (const auto id = uidOf(todo.get()); goneFrom.value(id) != other) {
                        plan.movedAway.insert(id);
                    }
                }
            }
        }
        for (const auto &missing : gone) {
            const QString listId = missing.first;
            const QString id = missing.second;
            if (plan.movedAway.contains(id)) {
                continue;
            }
            const auto &patched = plan.batches[listId].modifies;
            const auto todo
                = std::find_if(patched.begin(), patched.end(), [&id](const auto &item) { return item.first == id; });
            if (const auto refused = m_database->create(listId, {todo->second.get()}); !refused.isEmpty()) {
                plan.rejected.insert(id);
            } else {
                undo.push_back([this, listId, id] { m_database->remove(listId, {id}); });
            }
        }
        runPhase(removes);
        removeListsLast(plan, undo);
        // Here rather than where the commit is taken in: this may be a thread of its own.
        for (const auto &[listId, batch] : plan.batches) {
            if (!batch.creates.empty() || !batch.modifies.empty() || !batch.removes.isEmpty()) {
                plan.revisions.insert(listId, m_database->revision(listId));
            }
        }
        for (const auto &list : plan.createdLists) {
            plan.revisions.insert(list.id, m_database->revision(list.id));
        }
    } catch (const ReminderStoreError &error) {
        for (auto step = undo.rbegin(); step != undo.rend(); ++step) {
            try {
                (*step)();
            } catch (const ReminderStoreError &) {
                // Nothing more can be done here; the views report what the database holds.
            }
        }
        throw ReminderStoreError(ReminderStoreError::WriteFailed,
            u"The task database did not take the changes: %1"_s.arg(error.description()));
    }
}

void EdsReminderStore::removeListsLast(Plan &plan, std::vector<std::function<void()>> &undo)
{
    // Last, since a removed list cannot be put back. Each is read once more just before: a to-do
    // another app put there since this store last read it never reached the service, which cannot
    // have deleted it with the list, so it goes to the default list first. One that cannot go there
    // keeps the list. What the read finds there that this store holds in another list (another app
    // is moving it in), and what the list's news names there afterwards, tells later whether a
    // to-do that leaves its list went with this one.
    for (const auto &id : std::as_const(plan.removedLists)) {
        if (m_beforeListRemoval) {
            m_beforeListRemoval(id);
        }
        std::vector<ICalComponentPtr> unread;
        QStringList unreadIds;
        QSet<QString> seenThere;
        std::vector<EdsRemovalEvidence::Sight> movingIn;
        if (m_database->isOpen(id)) {
            for (auto &todo : m_database->readAll(id)) {
                const auto uid = uidOf(todo.get());
                const auto entry = m_entries.find(uid);
                const auto copies = m_copies.find(uid);
                // Its own, or a copy it knew of there, goes with it.
                const bool copyThere = copies != m_copies.end() && copies->second.contains(id);
                seenThere.insert(uid);
                if (entry == m_entries.end() && copies == m_copies.end()) {
                    unreadIds << uid;
                    unread.push_back(std::move(todo));
                } else if (entry != m_entries.end() && entry->second.listId != id && !copyThere) {
                    movingIn.push_back({uid, entry->second.listId, std::move(todo)});
                }
            }
        }
        if (!unread.empty()) {
            if (plan.keepUnreadIn.isEmpty()) {
                throw ReminderStoreError(ReminderStoreError::WriteFailed, EdsText::unreadTasksNowhere.arg(id));
            }
            std::vector<icalcomponent *> images;
            images.reserve(unread.size());
            for (const auto &todo : unread) {
                images.push_back(todo.get());
            }
            const auto refused = m_database->create(plan.keepUnreadIn, images);
            QStringList kept;
            for (const auto &uid : std::as_const(unreadIds)) {
                if (!refused.contains(uid)) {
                    kept << uid;
                }
            }
            undo.push_back([this, target = plan.keepUnreadIn, kept] { m_database->remove(target, kept); });
            if (!refused.isEmpty()) {
                throw ReminderStoreError(
                    ReminderStoreError::WriteFailed, EdsText::unreadTasksRefused.arg(id, plan.keepUnreadIn));
            }
            qWarning().noquote() << EdsText::unreadTasksKept.arg(id).arg(unreadIds.size()).arg(plan.keepUnreadIn);
        }
        if (m_afterLastReadBeforeRemoval) {
            m_afterLastReadBeforeRemoval(id);
        }
        m_database->removeList(id);
        // The last read is newer than any news of the list still waiting to be taken.
        m_removedNews.remove(id);
        std::erase_if(m_incoming, [&id](const auto &news) { return news.first == id; });
        m_removals.removed(id, std::move(seenThere), std::move(movingIn), Steady::now());
        scheduleRemovalNewsEnd();
        // Gone with their list, they stay where they were kept whatever fails later.
        if (!unread.empty()) {
            undo.pop_back();
        }
        if (m_afterListRemoval) {
            m_afterListRemoval(id);
        }
    }
}

void EdsReminderStore::remember(Plan &plan, const std::vector<ReminderList> &lists)
{
    // Committed: remember what the database holds now. Removes first, so that a move's create
    // is what stays. What it refused it holds as before.
    for (auto &[listId, batch] : plan.batches) {
        for (const auto &id : batch.removes) {
            if (plan.rejected.contains(id)) {
                continue;
            }
            if (const auto entry = m_entries.find(id); entry != m_entries.end() && entry->second.listId == listId) {
                m_entries.erase(entry);
            }
            if (const auto copies = m_copies.find(id); copies != m_copies.end()) {
                copies->second.remove(listId);
            }
        }
        // A write over another app's copy took that copy.
        for (const auto *written : {&batch.creates, &batch.modifies}) {
            for (const auto &[id, todo] : *written) {
                if (plan.rejected.contains(id)) {
                    continue;
                }
                if (const auto copies = m_copies.find(id); copies != m_copies.end()) {
                    copies->second.remove(listId);
                }
            }
        }
    }
    for (const auto &id : plan.removedLists) {
        std::erase_if(m_entries, [&id](const auto &item) { return item.second.listId == id; });
    }
    const auto writtenAt = Steady::now();
    m_ownWrites.removeIf([writtenAt](const auto &own) { return writtenAt - own.value().at > kUnsavedWindow; });
    for (const auto &listId : plan.order) {
        auto &batch = plan.batches[listId];
        for (auto *written : {&batch.modifies, &batch.creates}) {
            for (auto &[id, todo] : *written) {
                if (!plan.rejected.contains(id) && !plan.movedAway.contains(id)) {
                    m_entries[id] = Entry {listId, std::move(todo)};
                    m_ownWrites.insert(id, OwnWrite {listId, plan.sentAt});
                }
            }
        }
    }
    // Another app may be moving what was written: the change follows the to-do for a while.
    m_written.removeIf([](const auto &written) { return written.value().until.hasExpired(); });
    for (auto it = plan.written.cbegin(); it != plan.written.cend(); ++it) {
        if (plan.rejected.contains(it.key())) {
            continue;
        }
        const auto known = m_written.find(it.key());
        if (known != m_written.end() && known->listId == it->listId && it->after) {
            known->after = it->after;
        } else {
            m_written.insert(it.key(), *it);
        }
        m_written[it.key()].until = QDeadlineTimer(kMoveOverlap);
    }
    for (const auto &id : std::as_const(plan.movedAway)) {
        // Its list is read again, which finds it gone and takes it where it went, whether the news
        // of the move are in already or still on their way.
        m_removedNews[plan.written.value(id).listId].insert(id);
    }
    for (auto it = plan.passedRevisions.cbegin(); it != plan.passedRevisions.cend(); ++it) {
        for (const auto &revision : it.value()) {
            keepEarlierRevision(it.key(), revision);
        }
    }
    for (auto it = plan.revisions.cbegin(); it != plan.revisions.cend(); ++it) {
        if (it.value().isEmpty()) {
            m_unmarkedWrites.insert(it.key());
        }
        takeRevision(it.key(), it.value());
    }
    for (const auto &id : std::as_const(plan.removedLists)) {
        m_revisions.remove(id);
        m_earlierRevisions.remove(id);
    }
    m_moved.removeIf([](const auto &moved) { return moved.value().until.hasExpired(); });
    const auto now = QDateTime::currentDateTimeUtc();
    for (const auto &id : std::as_const(plan.moved)) {
        m_moved.insert(id, Move {now, QDeadlineTimer(kMoveOverlap)});
        m_written.remove(id);
    }
    m_lists = lists;
    for (const auto &id : plan.refused) {
        if (!m_refused.contains(id)) {
            qWarning().noquote() << u"The task database takes no change to \"%1\" while its list is switched off; "
                                    u"it is written when the list is back"_s.arg(id);
        }
    }
    m_refused = plan.refused;
    // Only what the plan held is done: a reminder saved while the plan was written (on another
    // thread) waits for the next commit.
    m_touched.subtract(plan.touched);
    m_touched.unite(plan.refused);
    if (!plan.movedAway.isEmpty()) {
        scheduleNews();
    }
}

void EdsReminderStore::todosChanged(const QString &listId, std::vector<ICalComponentPtr> todos)
{
    if (holdsBack(listId)) {
        for (auto &todo : todos) {
            m_heldBack.at(listId).incoming.push_back(std::move(todo));
        }
        return;
    }
    if (m_removals.isRemoved(listId)) {
        m_removals.shown(listId, std::move(todos), [this](const QString &uid) {
            const auto entry = m_entries.find(uid);
            return entry != m_entries.end() ? entry->second.listId : QString();
        });
        m_removedListNews = true;
        rejudgeWaiting();
        return;
    }
    for (auto &todo : todos) {
        m_incoming.emplace_back(listId, std::move(todo));
    }
    scheduleNews();
}

void EdsReminderStore::todosRemoved(const QString &listId, const QStringList &uids)
{
    if (holdsBack(listId)) {
        m_heldBack.at(listId).removed << uids;
        return;
    }
    if (m_removals.isRemoved(listId)) {
        m_removals.left(listId, uids);
        return;
    }
    auto &pending = m_removedNews[listId];
    for (const auto &uid : uids) {
        pending.insert(uid);
    }
    scheduleNews();
}

void EdsReminderStore::listsChanged()
{
    m_sinceListsChanged.start();
    m_listsNews = true;
    scheduleNews();
}

void EdsReminderStore::listLost(const QString &listId)
{
    // A list this store removed goes away as it should.
    if (m_removals.isRemoved(listId)) {
        return;
    }
    if (!m_deaths.contains(listId)) {
        m_deaths.insert(listId, Steady::now());
    }
    m_lostLists.insert(listId);
    scheduleNews();
}

void EdsReminderStore::settleMoves(State &state, Positions &positions, const QString &uid, const QString &listId,
    ICalComponentPtr theirs, bool &visible)
{
    const QDateTime ourMove = m_moved.take(uid).at;
    auto &entry = m_entries.at(uid);
    const auto held = m_database->read(entry.listId, {uid});
    const auto theirsRead = ICalendarMapping::read(theirs.get());
    // Theirs stays when it holds anything ours does not; else the later write does. The database
    // stamps whole seconds, and an app may carry a task's old stamp along when it moves it: two
    // moves within one second, or one whose time nothing tells, leave theirs standing.
    const bool theirsStays = held.empty() || content(ICalendarMapping::read(held.front().get())) != content(theirsRead)
        || !theirsRead.lastModifiedDate
        || theirsRead.lastModifiedDate->toSecsSinceEpoch() >= ourMove.toSecsSinceEpoch();
    qWarning().noquote() << u"Another app moved \"%1\" into another list while Quorvin did; %2 stays and the "
                            u"other copy is removed"_s.arg(uid, theirsStays ? u"its move"_s : u"Quorvin's"_s);
    if (!theirsStays) {
        m_database->remove(listId, {uid});
        return;
    }
    if (!held.empty()) {
        m_database->remove(entry.listId, {uid});
    }
    if (const auto copies = m_copies.find(uid); copies != m_copies.end()) {
        copies->second.remove(listId);
    }
    auto reminder = readTodo(theirs.get(), listId);
    entry = Entry {listId, std::move(theirs)};
    put(state.reminders, positions, std::move(reminder));
    visible = true;
}

void EdsReminderStore::followMovedWrites(State &state, Positions &positions, bool &visible)
{
    for (auto it = m_written.begin(); it != m_written.end();) {
        const auto &uid = it.key();
        const auto &written = it.value();
        if (written.until.hasExpired()) {
            it = m_written.erase(it);
            continue;
        }
        // Moved: standing in another list, and no longer in the one written. Until then it stays
        // where it was, or a move's news is still on its way.
        const auto entry = m_entries.find(uid);
        const auto copies = m_copies.find(uid);
        if (entry == m_entries.end() || entry->second.listId == written.listId
            || (copies != m_copies.end() && copies->second.contains(written.listId))
            || m_offLists.contains(entry->second.listId)) {
            ++it;
            continue;
        }
        const auto listId = entry->second.listId;
        if (!written.after) {
            qWarning().noquote() << u"Another app moved \"%1\" into another list as its removal was written; it is "
                                    u"removed there too"_s.arg(uid);
            m_database->remove(listId, {uid});
            if (copies != m_copies.end()) {
                for (const auto &copyList : std::as_const(copies->second)) {
                    if (m_database->isOpen(copyList)) {
                        m_database->remove(copyList, {uid});
                    }
                }
                m_copies.erase(copies);
            }
            m_entries.erase(entry);
            visible = true;
            it = m_written.erase(it);
            continue;
        }
        auto patched = clone(entry->second.todo);
        if (ICalendarMapping::update(
                patched.get(), withChange(ICalendarMapping::read(patched.get()), written.before, *written.after))) {
            qWarning().noquote() << u"Another app moved \"%1\" into another list as a change of it was written; the "
                                    u"change is written there"_s.arg(uid);
            QStringList gone;
            const auto refused = m_database->modify(listId, {patched.get()}, &gone);
            if (!gone.isEmpty()) {
                // Moved on once more: the news of that follows.
                ++it;
                continue;
            }
            if (refused.isEmpty()) {
                entry->second.todo = std::move(patched);
            }
        }
        put(state.reminders, positions, readTodo(entry->second.todo.get(), listId));
        visible = true;
        it = m_written.erase(it);
    }
}

QString EdsReminderStore::databaseIdentity() const
{
    return EdsText::databaseIdentity;
}

ReminderStore::PartSince EdsReminderStore::partSince(const QString &part, const QStringList &seen) const
{
    // Asked at a start, before anything is deleted on its answer: never answered unread.
    const_cast<EdsReminderStore *>(this)->ensureLoaded();
    if (std::none_of(m_lists.begin(), m_lists.end(), [&part](const ReminderList &list) { return list.id == part; })) {
        return PartSince::Kept;
    }
    const auto now = m_revisions.constFind(part);
    if (now == m_revisions.cend()) {
        return PartSince::Unknown;
    }
    if (seen.isEmpty() || *now == seen.first()) {
        return PartSince::Kept;
    }
    return seen.contains(*now) ? PartSince::WentBack : PartSince::Kept;
}

EdsReminderStore::Since EdsReminderStore::sinceLastRead(const QString &listId) const
{
    const auto last = m_revisions.constFind(listId);
    if (last == m_revisions.cend()) {
        // Never read: nothing of it to lose.
        return Since::Kept;
    }
    const auto now = m_database->revision(listId);
    if (now.isEmpty()) {
        return Since::Unknown;
    }
    if (now == *last) {
        return m_unmarkedWrites.contains(listId) ? Since::WentBack : Since::Kept;
    }
    if (m_earlierRevisions.value(listId).contains(now)) {
        return Since::WentBack;
    }
    return m_deaths.contains(listId) ? Since::Restarted : Since::Kept;
}

std::vector<std::pair<QString, icalcomponent *>> EdsReminderStore::writtenBeforeTheDeath(
    const QString &listId, std::vector<std::pair<QString, icalcomponent *>> lastRead) const
{
    const auto death = m_deaths.value(listId, Steady::time_point::min());
    std::erase_if(lastRead, [&](const auto &read) {
        const auto own = m_ownWrites.constFind(read.first);
        return own == m_ownWrites.cend() || own->listId != listId || own->at > death
            || death - own->at > kUnsavedWindow;
    });
    return lastRead;
}

QString EdsReminderStore::revisionAfterBatch(const QString &listId)
{
    if (m_afterBatch) {
        m_afterBatch(listId);
    }
    return m_database->revision(listId);
}

void EdsReminderStore::noteRevision(const QString &listId)
{
    takeRevision(listId, m_database->revision(listId));
}

void EdsReminderStore::takeRevision(const QString &listId, const QString &revision)
{
    if (revision.isEmpty()) {
        return;
    }
    auto &last = m_revisions[listId];
    if (last == revision) {
        return;
    }
    m_unmarkedWrites.remove(listId);
    keepEarlierRevision(listId, std::exchange(last, revision));
    m_earlierRevisions[listId].removeAll(revision);
}

void EdsReminderStore::keepEarlierRevision(const QString &listId, const QString &revision)
{
    if (revision.isEmpty() || m_revisions.value(listId) == revision) {
        return;
    }
    auto &earlier = m_earlierRevisions[listId];
    earlier.removeAll(revision);
    earlier.append(revision);
    if (earlier.size() > kEarlierRevisionsKept) {
        earlier.remove(0, earlier.size() - kEarlierRevisionsKept);
    }
}

EdsReminderStore::WrittenBack EdsReminderStore::writeBack(const QString &listId,
    const std::vector<std::pair<QString, icalcomponent *>> &lastRead,
    const std::unordered_map<QString, ICalComponentPtr> &held)
{
    std::vector<icalcomponent *> gone;
    std::vector<icalcomponent *> changed;
    QSet<QString> candidates;
    for (const auto &[id, todo] : lastRead) {
        const auto there = held.find(id);
        if (there == held.end()) {
            gone.push_back(todo);
        } else if (unstamped(there->second.get()) != unstamped(todo)) {
            changed.push_back(todo);
        } else {
            continue;
        }
        candidates.insert(id);
    }
    if (candidates.isEmpty()) {
        return {};
    }
    qWarning().noquote() << u"Task list \"%1\" went back in time: %2 tasks it lost are written back"_s.arg(listId).arg(
        candidates.size());
    WrittenBack written;
    for (const auto &id : m_database->create(listId, gone)) {
        written.lost.insert(id);
    }
    const auto unchanged = m_database->modify(listId, changed);
    for (const auto &id : std::as_const(candidates)) {
        if (!written.lost.contains(id) && !unchanged.contains(id)) {
            written.back.insert(id);
        }
    }
    return written;
}

void EdsReminderStore::databaseWentAway()
{
    // A registry that comes back gathers its lists again: until they have settled anew, one that
    // is late is not known to be removed.
    m_listsSettled = false;
    m_listsSettling = false;
    m_listsSettleDue = false;
    m_listsSettle.stop();
    for (const auto &list : std::as_const(m_lists)) {
        if (!m_deaths.contains(list.id)) {
            m_deaths.insert(list.id, Steady::now());
        }
    }
    m_lastReadWhenDatabaseWentAway.emplace(std::move(m_entries));
    m_entries.clear();
    // The views of removed lists went with it: nothing more is heard of them.
    m_removals.clear();
    m_removalNewsEnd.stop();
    m_waitingForRemovalNews.clear();
    m_database.reset();
}

void EdsReminderStore::listsRead(bool complete)
{
    if (!std::exchange(m_listsSettleDue, false) || m_listsSettled) {
        return;
    }
    const auto quiet = std::chrono::milliseconds(m_sinceListsChanged.isValid() ? m_sinceListsChanged.elapsed() : 0);
    if (!complete || (m_sinceListsChanged.isValid() && quiet < m_listsQuietTime)) {
        // Read again once the registry has held still for long enough.
        m_listsSettle.start(complete ? m_listsQuietTime - quiet : m_listsQuietTime);
        return;
    }
    m_listsSettled = true;
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT listsHaveSettled(); }, Qt::QueuedConnection);
}

bool EdsReminderStore::hasNews() const
{
    return !m_incoming.empty() || !m_removedNews.isEmpty() || !m_lostLists.isEmpty() || m_listsNews || m_removedListNews
        || (!m_unsureLists.isEmpty() && !m_unsureRetry.isActive());
}

void EdsReminderStore::scheduleNews()
{
    if (hasNews() && !m_settle.isActive()) {
        m_settle.start();
    }
}

EdsReminderStore::State EdsReminderStore::currentState()
{
    State state;
    state.sources = sources();
    state.lists = lists();
    state.reminders = reminderSlice(0, reminderCount());
    state.defaultListId = m_defaultListId;
    return state;
}

void EdsReminderStore::applyNews()
{
    // Staged writes would be dropped by taking news now; commit() and reset() come back here.
    if (!m_database || hasUncommittedChanges() || !hasNews()) {
        return;
    }
    if (m_beforeTakingNews) {
        m_beforeTakingNews();
    }
    try {
        State state = currentState();
        bool visible = false;
        bool datesOnly = false;
        QSet<QString> wholeLists;
        if (std::exchange(m_listsNews, false)) {
            visible = followLists(state, wholeLists) || visible;
        }
        auto positions = positionsOf(state.reminders);
        QHash<QString, QSet<QString>> toVerify = std::exchange(m_removedNews, {});
        for (const auto &listId : std::exchange(m_lostLists, {})) {
            if (m_database->isOpen(listId)) {
                m_database->close(listId);
                m_database->open(listId);
                wholeLists.insert(listId);
            }
        }
        if (!m_unsureRetry.isActive()) {
            for (const auto &listId : std::exchange(m_unsureLists, {})) {
                if (m_database->isOpen(listId)) {
                    wholeLists.insert(listId);
                }
            }
        }
        // The echo of a write of ours holds what we wrote: it only brings the database's own
        // stamps. Anything else is checked against what the database holds now, since news can
        // be older than our latest write.
        QSet<QString> echoed;
        for (auto &[listId, todo] : std::exchange(m_incoming, {})) {
            const auto uid = uidOf(todo.get());
            const auto entry = m_entries.find(uid);
            if (entry != m_entries.end() && entry->second.listId == listId) {
                const auto ours = readTodo(entry->second.todo.get(), listId);
                const auto theirs = readTodo(todo.get(), listId);
                if (content(ours) == content(theirs)) {
                    echoed.insert(listId);
                    entry->second.todo = std::move(todo);
                    if (ours != theirs) {
                        if (const auto at = positions.value(uid, -1); at >= 0) {
                            state.reminders[std::size_t(at)] = theirs;
                            datesOnly = true;
                        }
                    }
                    continue;
                }
            }
            toVerify[listId].insert(uid);
        }
        for (const auto &listId : wholeLists) {
            verify(state, positions, listId, {}, visible, datesOnly);
            toVerify.remove(listId);
        }
        for (auto it = toVerify.begin(); it != toVerify.end(); ++it) {
            if (m_database->isOpen(it.key())) {
                verify(state, positions, it.key(), it.value(), visible, datesOnly);
            }
        }
        // What a removed list's news named while this store held it nowhere was made or moved there
        // as the list went: it is judged as a to-do gone from no list. One held since is where it is.
        m_removedListNews = false;
        QStringList heldNowhere;
        for (const auto &uid : m_removals.heldNowhere()) {
            if (m_entries.contains(uid) || m_copies.count(uid) != 0) {
                m_removals.take(uid);
            } else {
                heldNowhere << uid;
            }
        }
        if (!heldNowhere.isEmpty()) {
            auto elsewhere = findElsewhere(state, heldNowhere, {});
            for (const auto &uid : std::as_const(heldNowhere)) {
                visible = takeLeft(state, positions, uid, {}, nullptr, elsewhere) || visible;
            }
        }
        for (auto held = m_heldBack.begin(); held != m_heldBack.end();) {
            if (!toVerify.contains(held->second.until) && !wholeLists.contains(held->second.until)
                && !echoed.contains(held->second.until)) {
                ++held;
                continue;
            }
            const auto listId = held->first;
            auto news = std::move(held->second);
            held = m_heldBack.erase(held);
            if (!news.incoming.empty()) {
                todosChanged(listId, std::move(news.incoming));
            }
            if (!news.removed.isEmpty()) {
                todosRemoved(listId, news.removed);
            }
        }
        followMovedWrites(state, positions, visible);
        // Taken after the checks above, so that a list that went back is found so first.
        for (const auto &listId : std::as_const(echoed)) {
            takeRevision(listId, m_database->revision(listId, kEchoRevisionWait));
        }
        // Reminders whose to-do went away are out of the entries now.
        std::erase_if(state.reminders, [this](const Reminder &reminder) {
            const auto entry = m_entries.find(reminder.id);
            return entry == m_entries.end() || entry->second.listId != reminder.listId;
        });
        noteLostByDatabase(std::exchange(m_lostNow, {}), [this](const QString &id) { return m_entries.contains(id); });
        m_lists = state.lists;
        m_touched = m_refused;
        if (visible) {
            replaceState(std::move(state));
        } else if (datesOnly) {
            loadState(std::move(state));
        }
        // Changes that waited for a list switched off go now that it is back.
        const bool retry = std::any_of(m_refused.begin(), m_refused.end(), [this](const QString &id) {
            const auto reminder = InMemoryReminderStore::reminder(id);
            const auto entry = m_entries.find(id);
            return (!reminder || !m_offLists.contains(reminder->listId))
                && (entry == m_entries.end() || !m_offLists.contains(entry->second.listId));
        });
        if (retry) {
            try {
                auto waiting = currentState();
                auto planned = plan(waiting);
                execute(planned);
                remember(planned, waiting.lists);
                if (!planned.rejected.isEmpty()) {
                    // A waiting write the database refuses did not happen: the reminder shows
                    // what the database holds (a refused new one does not exist), and the signal
                    // lets the sync see the difference at its next pass.
                    auto at = positionsOf(waiting.reminders);
                    for (const auto &id : std::as_const(planned.rejected)) {
                        if (const auto entry = m_entries.find(id); entry != m_entries.end()) {
                            put(waiting.reminders, at, readTodo(entry->second.todo.get(), entry->second.listId));
                        }
                    }
                    std::erase_if(waiting.reminders, [&](const Reminder &reminder) {
                        return planned.rejected.contains(reminder.id) && !m_entries.contains(reminder.id);
                    });
                    replaceState(std::move(waiting));
                }
            } catch (const ReminderStoreError &) {
                // Kept for the next commit.
            }
        }
    } catch (const ReminderStoreError &) {
        // The database went away under us. The next call reads it afresh (or fails while it is
        // gone); readers learn of it through the signal.
        m_lostNow.clear();
        databaseWentAway();
        queueChanged();
    }
}

bool EdsReminderStore::followLists(State &state, QSet<QString> &reopened)
{
    bool changed = false;
    bool complete = true;
    auto lists = m_database->lists();
    std::sort(lists.begin(), lists.end(), [](const EdsDatabase::List &a, const EdsDatabase::List &b) {
        return std::tie(a.title, a.id) < std::tie(b.title, b.id);
    });
    QSet<QString> present;
    for (const auto &list : lists) {
        present.insert(list.id);
    }
    // Removed from the registry: the list goes with its reminders.
    for (const auto &list : state.lists) {
        if (!present.contains(list.id)) {
            m_database->close(list.id);
            m_offLists.remove(list.id);
            m_revisions.remove(list.id);
            m_earlierRevisions.remove(list.id);
            m_unsureLists.remove(list.id);
            std::erase_if(m_entries, [&list](const auto &item) { return item.second.listId == list.id; });
            changed = true;
        }
    }
    std::erase_if(state.lists, [&present](const ReminderList &list) { return !present.contains(list.id); });
    for (const auto &list : lists) {
        const auto known = std::find_if(
            state.lists.begin(), state.lists.end(), [&list](const ReminderList &item) { return item.id == list.id; });
        if (known != state.lists.end()) {
            if (known->title != list.title) {
                known->title = list.title;
                changed = true;
            }
            // Switched off is out of reach, not removed: the list and its reminders stay as they
            // were, and are read afresh when it is switched on again.
            if (!list.enabled && !m_offLists.contains(list.id)) {
                m_database->close(list.id);
                m_offLists.insert(list.id);
            } else if (list.enabled && m_offLists.contains(list.id)) {
                try {
                    m_database->open(list.id);
                    m_offLists.remove(list.id);
                    reopened.insert(list.id);
                } catch (const ReminderStoreError &) {
                    // Still out of reach; tried again with the next news of the registry.
                }
            }
            continue;
        }
        try {
            auto reminders = takeLists({list.id});
            state.reminders.insert(state.reminders.end(), reminders.begin(), reminders.end());
            noteRevision(list.id);
        } catch (const ReminderStoreError &) {
            // Not known to anyone yet; it is tried again with the next news of the registry.
            m_database->close(list.id);
            complete = false;
            continue;
        }
        if (!list.enabled) {
            m_database->close(list.id);
            m_offLists.insert(list.id);
        }
        state.lists.push_back(ReminderList {list.id, list.title, list.sourceId});
        changed = true;
    }
    if (auto sources = m_database->sources(); sources != state.sources) {
        state.sources = std::move(sources);
        changed = true;
    }
    const auto defaultId = m_database->defaultListId();
    const auto defaultList = defaultId.isEmpty() ? std::nullopt : std::optional<QString>(defaultId);
    if (defaultList != state.defaultListId) {
        state.defaultListId = defaultList;
        m_defaultListId = defaultList;
        changed = true;
    }
    listsRead(complete);
    return changed;
}

void EdsReminderStore::verify(
    State &state, Positions &positions, const QString &listId, QSet<QString> uids, bool &visible, bool &datesOnly)
{
    // A list that went back lost writes it had taken: nothing it lacks now was removed by anyone.
    // One whose revision cannot be read tells neither: it is read again a while later.
    const auto since = sinceLastRead(listId);
    if (since == Since::Unknown) {
        m_unsureLists.insert(listId);
        m_unsureRetry.start();
        return;
    }
    const bool back = since == Since::WentBack || since == Since::Restarted;
    const bool whole = back || uids.isEmpty() || uids.size() > kWholeListThreshold;
    auto todos = whole ? m_database->readAll(listId) : m_database->read(listId, uids.values());
    std::unordered_map<QString, ICalComponentPtr> found;
    for (auto &todo : todos) {
        found[uidOf(todo.get())] = std::move(todo);
    }
    if (whole) {
        for (const auto &[uid, todo] : found) {
            uids.insert(uid);
        }
        for (const auto &[uid, entry] : m_entries) {
            if (entry.listId == listId) {
                uids.insert(uid);
            }
        }
    }
    QSet<QString> lost;
    if (back) {
        std::vector<std::pair<QString, icalcomponent *>> lastRead;
        for (const auto &[uid, entry] : m_entries) {
            if (entry.listId == listId) {
                lastRead.emplace_back(uid, entry.todo.get());
            }
        }
        if (since == Since::Restarted) {
            lastRead = writtenBeforeTheDeath(listId, std::move(lastRead));
        }
        auto written = writeBack(listId, lastRead, found);
        // Held again as last read.
        for (const auto &uid : std::as_const(written.back)) {
            found[uid] = clone(m_entries.at(uid).todo);
        }
        lost = std::move(written.lost);
    }
    // Another app moves a to-do by making it in its new list before it removes it from the old one,
    // and the news of the list it left can come first: where a move is likely, the to-dos gone
    // from here are looked for in the other lists, all of them at once.
    QStringList mayHaveMoved;
    for (const auto &uid : std::as_const(uids)) {
        const auto entry = m_entries.find(uid);
        if (!found.contains(uid) && entry != m_entries.end() && entry->second.listId == listId
            && m_copies.count(uid) == 0 && moveLikely(uid, listId)) {
            mayHaveMoved << uid;
        }
    }
    auto elsewhere = mayHaveMoved.isEmpty() ? Elsewhere() : findElsewhere(state, mayHaveMoved, listId);
    for (const auto &uid : uids) {
        const auto there = found.find(uid);
        const auto entry = m_entries.find(uid);
        if (there == found.end()) {
            if (const auto copies = m_copies.find(uid); copies != m_copies.end()) {
                copies->second.remove(listId);
            }
            if (entry != m_entries.end() && entry->second.listId == listId) {
                auto lastRead = std::move(entry->second.todo);
                m_entries.erase(entry);
                visible = takeLeft(state, positions, uid, listId, std::move(lastRead), elsewhere) || visible;
                if (lost.contains(uid)) {
                    m_lostNow.insert(uid);
                }
            }
            continue;
        }
        if (entry != m_entries.end() && entry->second.listId != listId && m_moved.contains(uid)
            && !m_moved.value(uid).until.hasExpired() && !m_offLists.contains(entry->second.listId)) {
            settleMoves(state, positions, uid, listId, std::move(there->second), visible);
            continue;
        }
        if (entry != m_entries.end() && entry->second.listId != listId && listId > entry->second.listId
            && !m_offLists.contains(entry->second.listId)) {
            // A copy beside the one that stands: kept in mind for when that one goes.
            m_copies[uid].insert(listId);
            continue;
        }
        if (entry != m_entries.end() && entry->second.listId != listId) {
            m_copies[uid].insert(entry->second.listId);
        }
        if (const auto copies = m_copies.find(uid); copies != m_copies.end()) {
            copies->second.remove(listId);
        }
        auto theirs = readTodo(there->second.get(), listId);
        if (m_refused.contains(uid) && entry != m_entries.end() && entry->second.listId == listId) {
            // Our change waits to be written over it.
            entry->second.todo = std::move(there->second);
            continue;
        }
        if (entry != m_entries.end() && entry->second.listId == listId) {
            const auto ours = readTodo(entry->second.todo.get(), listId);
            entry->second.todo = std::move(there->second);
            if (ours == theirs) {
                continue;
            }
            (content(ours) == content(theirs) ? datesOnly : visible) = true;
        } else {
            // New here: made by another app, or moved here from another list.
            m_entries[uid] = Entry {listId, std::move(there->second)};
            visible = true;
        }
        put(state.reminders, positions, std::move(theirs));
    }
    // What the death did to the list is settled now.
    m_deaths.remove(listId);
    m_unmarkedWrites.remove(listId);
    noteRevision(listId);
}

bool EdsReminderStore::moveLikely(const QString &uid, const QString &from) const
{
    // Changed here lately: the change must not pass for a removal while the news of the move is on
    // its way. Or one a list this store removed may have taken.
    const auto written = m_written.constFind(uid);
    return (written != m_written.cend() && written->after && written->listId == from && !written->until.hasExpired())
        || m_removals.judge(uid, from) != EdsRemovalEvidence::Verdict::Gone;
}

bool EdsReminderStore::takeLeft(State &state, Positions &positions, const QString &uid, const QString &from,
    ICalComponentPtr lastRead, Elsewhere &elsewhere)
{
    // A copy in another list stands in for it; another app's move is taken where it went. What a
    // removed list showed of it is told.
    if (takeCopy(state, positions, uid)) {
        m_removals.take(uid);
        return true;
    }
    if (const auto moved = elsewhere.find(uid); moved != elsewhere.end()) {
        auto reminder = readTodo(moved->second.todo.get(), moved->second.listId);
        m_entries[uid] = std::move(moved->second);
        elsewhere.erase(moved);
        put(state.reminders, positions, std::move(reminder));
        m_removals.take(uid);
        return true;
    }
    switch (m_removals.judge(uid, from)) {
    case EdsRemovalEvidence::Verdict::TakenByRemoval:
        keepTakenByRemoval(state, positions, uid, m_removals.take(uid));
        return true;
    case EdsRemovalEvidence::Verdict::Waiting:
        // Held as last read until the news of the removed list tells, or is over: nothing changed.
        if (from.isEmpty()) {
            return false;
        }
        m_entries[uid] = Entry {from, std::move(lastRead)};
        m_waitingForRemovalNews.insert(uid, from);
        return false;
    case EdsRemovalEvidence::Verdict::Gone:
        return true;
    }
    return true;
}

EdsReminderStore::Elsewhere EdsReminderStore::findElsewhere(
    const State &state, const QStringList &uids, const QString &from) const
{
    const QSet<QString> wanted(uids.cbegin(), uids.cend());
    const bool whole = uids.size() > kWholeListThreshold;
    Elsewhere found;
    for (const auto &list : state.lists) {
        if (list.id == from || m_offLists.contains(list.id) || !m_database->isOpen(list.id)) {
            continue;
        }
        for (auto &todo : whole ? m_database->readAll(list.id) : m_database->read(list.id, uids)) {
            const auto uid = uidOf(todo.get());
            if (wanted.contains(uid) && found.count(uid) == 0) {
                found.emplace(uid, Entry {list.id, std::move(todo)});
            }
        }
    }
    return found;
}

void EdsReminderStore::rejudgeWaiting()
{
    for (auto it = m_waitingForRemovalNews.cbegin(); it != m_waitingForRemovalNews.cend(); ++it) {
        m_removedNews[it.value()].insert(it.key());
    }
    m_waitingForRemovalNews.clear();
    scheduleNews();
}

void EdsReminderStore::scheduleRemovalNewsEnd()
{
    if (const auto next = m_removals.nextEnd()) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Steady::now());
        m_removalNewsEnd.start(std::max(wait, std::chrono::milliseconds(0)));
    }
}

void EdsReminderStore::endRemovalNews()
{
    for (const auto &listId : m_removals.endListening(Steady::now())) {
        if (m_database) {
            m_database->letGo(listId);
        }
    }
    rejudgeWaiting();
    scheduleRemovalNewsEnd();
}

void EdsReminderStore::keepTakenByRemoval(
    State &state, Positions &positions, const QString &uid, ICalComponentPtr shownThere)
{
    const auto target = keepingListOf(state, [this](const QString &listId) { return !m_removals.isRemoved(listId); });
    if (!shownThere || target.isEmpty() || !m_database->create(target, {shownThere.get()}).isEmpty()) {
        m_lostNow.insert(uid);
        return;
    }
    qWarning().noquote() << EdsText::takenByRemovalKept.arg(uid, target);
    auto reminder = readTodo(shownThere.get(), target);
    m_entries[uid] = Entry {target, std::move(shownThere)};
    put(state.reminders, positions, std::move(reminder));
}

QString EdsReminderStore::keepingListOf(const State &state, const std::function<bool(const QString &)> &stays) const
{
    const auto kept = ReminderStore::keepingList(
        state.defaultListId, state.lists, [&](const ReminderList &list) { return stays(list.id); });
    return kept ? kept->id : QString();
}

bool EdsReminderStore::canWriteInto(const QString &listId) const
{
    return !m_offLists.contains(listId) && m_database && m_database->isOpen(listId);
}

bool EdsReminderStore::takeCopy(State &state, Positions &positions, const QString &uid)
{
    const auto copies = m_copies.find(uid);
    if (copies == m_copies.end()) {
        return false;
    }
    auto lists = copies->second.values();
    m_copies.erase(copies);
    std::sort(lists.begin(), lists.end());
    for (const auto &listId : lists) {
        if (!m_database->isOpen(listId)) {
            continue;
        }
        auto todos = m_database->read(listId, {uid});
        if (todos.empty()) {
            continue;
        }
        auto reminder = readTodo(todos.front().get(), listId);
        m_entries[uid] = Entry {listId, std::move(todos.front())};
        for (const auto &other : lists) {
            if (other != listId) {
                m_copies[uid].insert(other);
            }
        }
        put(state.reminders, positions, std::move(reminder));
        return true;
    }
    return false;
}

} // namespace quorvin

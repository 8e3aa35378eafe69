/*
 * Reads and writes the desktop task database through libecal. A registry object lists the task
 * lists and their sources, and each opened list gets a Handle holding a client and a started view;
 * the view's signals and the registry's source signals are forwarded to the Listener. Every
 * blocking call runs under a Call, which takes a cancellable from the shared Calls object; a
 * thread of Calls cancels it when its deadline passes, and abandon() cancels all of them. Writes
 * first try the whole batch and, when the error concerns single tasks, retry task by task so only
 * the refused uids come back. A list must be opened before it is read or written.
 */
#include "platform/reminderstore/eds/EdsDatabase.h"

#include "platform/reminderstore/ReminderStoreError.h"
#include "platform/reminderstore/eds/Concurrently.h"
#include "platform/reminderstore/eds/GObjectPtr.h"
#include "platform/reminderstore/eds/Strings.h"

#include <QDebug>

#include <libecal/libecal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

using namespace Qt::Literals::StringLiterals;

namespace quorvin {

namespace {

// How long a new list may take to reach the database's own registry: 2 s in all.
constexpr int kOpenNewListAttempts = 40;
constexpr std::chrono::milliseconds kOpenNewListPause {50};

// Takes the message out of a GError and frees it.
QString take(GError *&error)
{
    // A null error still yields a message, so callers can build their text without a check;
    // g_clear_error frees the error and nulls the caller's pointer, which is why it is taken by
    // reference.
    QString message = error ? QString::fromUtf8(error->message) : u"unknown error"_s;
    g_clear_error(&error);
    return message;
}

bool isNotFound(const GError *error)
{
    // True only for libecal's object-not-found code; modify and remove use it to tell a task
    // removed meanwhile from other refusals.
    return error && error->domain == E_CAL_CLIENT_ERROR && error->code == E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND;
}

// Errors about one task of a call, which leave the other tasks and the list fine; anything else
// (the database gone, the list out of reach) fails every task alike.
bool concernsOneTask(const GError *error)
{
    // No error at all does not count as a per-task error, so refusedOrThrow throws in that case.
    if (!error) {
        return false;
    }
    if (error->domain == E_CAL_CLIENT_ERROR) {
        // These codes name a problem with one given object or its data; create, modify and remove
        // fall back to one-by-one writes only for these.
        return error->code == E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND || error->code == E_CAL_CLIENT_ERROR_INVALID_OBJECT
            || error->code == E_CAL_CLIENT_ERROR_OBJECT_ID_ALREADY_EXISTS
            || error->code == E_CAL_CLIENT_ERROR_INVALID_RANGE || error->code == E_CAL_CLIENT_ERROR_UNKNOWN_USER;
    }
    // An invalid argument from the generic client domain is also judged to concern a single task.
    return error->domain == E_CLIENT_ERROR && error->code == E_CLIENT_ERROR_INVALID_ARG;
}

QString text(const gchar *value)
{
    // Maps a null C string to a null QString, so an absent uid or name can be tested with isEmpty.
    return value ? QString::fromUtf8(value) : QString();
}

// A borrowed libical component in the wrapper libecal takes; the wrapper never frees it.
ICalComponent *wrap(icalcomponent *todo)
{
    return static_cast<ICalComponent *>(i_cal_object_construct(I_CAL_TYPE_COMPONENT, todo, nullptr, FALSE, nullptr));
}

// The master to-dos of what the database handed over, as components we own.
std::vector<ICalComponentPtr> masters(const GSList *components)
{
    std::vector<ICalComponentPtr> result;
    for (const GSList *item = components; item; item = item->next) {
        auto *native = static_cast<icalcomponent *>(i_cal_object_get_native(I_CAL_OBJECT(item->data)));
        // Drops anything that is not a to-do, any single changed occurrence (it carries a
        // recurrence id) and any to-do without a uid, so only whole series with a uid reach the
        // reader or the listener.
        if (!native || icalcomponent_isa(native) != ICAL_VTODO_COMPONENT
            || icalcomponent_get_first_property(native, ICAL_RECURRENCEID_PROPERTY) || !icalcomponent_get_uid(native)) {
            continue;
        }
        // The clone belongs to the result, so it outlives the list the database handed over, which
        // the callers free right after.
        result.emplace_back(icalcomponent_new_clone(native));
    }
    return result;
}

ReminderSource::Kind kindOf(ESource *source)
{
    // The uid is tested first against fixed ids. Only a source that matches none of them is
    // classed by its collection backend name, and anything left over counts as CalDAV.
    const QString uid = text(e_source_get_uid(source));
    if (uid == EdsText::localSourceId) {
        return ReminderSource::Kind::Local;
    }
    if (uid == u"webcal-stub"_s || uid == u"weather-stub"_s) {
        return ReminderSource::Kind::Subscribed;
    }
    if (uid == u"contacts-stub"_s || uid == u"birthdays"_s) {
        return ReminderSource::Kind::Birthdays;
    }
    if (e_source_has_extension(source, E_SOURCE_EXTENSION_COLLECTION)) {
        auto *backend = E_SOURCE_BACKEND(e_source_get_extension(source, E_SOURCE_EXTENSION_COLLECTION));
        const QString name = text(e_source_backend_get_backend_name(backend));
        // For example, a collection backend named exchange-mapi counts as Exchange, as does ews; a
        // backend named google falls through to CalDAV.
        if (name == u"ews"_s || name == u"microsoft365"_s || name.startsWith(u"exchange"_s)) {
            return ReminderSource::Kind::Exchange;
        }
    }
    return ReminderSource::Kind::CalDAV;
}

} // namespace

// The cancellables of the calls under way. Each is cancelled when its deadline passes, or when
// the database is abandoned. The deadlines are kept on a thread of their own: the thread that
// waits for a call may be the one whose loop would otherwise keep them.
class EdsDatabase::Calls {
public:
    // The thread starts in the initializer list; m_thread is declared last, so the deadline, mutex
    // and maps that run() uses at once are already built.
    explicit Calls(std::chrono::milliseconds deadline)
        : m_deadline(deadline)
        , m_thread([this] { run(); })
    {
    }
    // Only stops the deadline thread. Cancellables still registered are neither cancelled nor
    // released here, since each is released by the Call that began it.
    ~Calls()
    {
        {
            const std::lock_guard lock(m_mutex);
            // Set under the lock so that run() cannot test m_stopping and then miss the
            // notification.
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Calls(const Calls &) = delete;
    Calls &operator=(const Calls &) = delete;

    std::chrono::milliseconds deadline() const { return m_deadline; }

    // A new cancellable for a call that may take the deadline, or `within` where that is shorter;
    // already cancelled once abandoned.
    GCancellable *begin(std::chrono::milliseconds within = std::chrono::milliseconds::max())
    {
        // Once abandoned, the cancellable comes back already cancelled but still new, so the
        // caller's path through end() stays the same.
        GCancellable *cancellable = g_cancellable_new();
        {
            const std::lock_guard lock(m_mutex);
            if (m_abandoned) {
                g_cancellable_cancel(cancellable);
                return cancellable;
            }
            // With a 30 s deadline and within set to 100 ms, the call is cut off after 100 ms; the
            // default within of max leaves the deadline as it is.
            m_deadlines.emplace(cancellable, Clock::now() + std::min(m_deadline, within));
        }
        // Wakes run() so it can wait for this deadline if it comes sooner than the one it is
        // sleeping toward.
        m_wake.notify_all();
        return cancellable;
    }
    // The call is over; true when its deadline had passed.
    bool end(GCancellable *cancellable)
    {
        bool expired = false;
        {
            const std::lock_guard lock(m_mutex);
            // Both entries go, so a later cancellable that happens to get the same address does
            // not look pending or expired.
            m_deadlines.erase(cancellable);
            expired = m_expired.erase(cancellable) > 0;
        }
        // Drops the reference g_cancellable_new gave; the pointer must not be used after this.
        g_object_unref(cancellable);
        return expired;
    }
    // Read by Call::failure while the call is still live, before end() erases the mark.
    bool expired(GCancellable *cancellable)
    {
        const std::lock_guard lock(m_mutex);
        return m_expired.count(cancellable) > 0;
    }
    void abandon()
    {
        // Cancelled entries stay in m_deadlines so their Calls end them as usual, and m_abandoned
        // is never cleared, so every later begin() comes back cancelled.
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
        for (const auto &[cancellable, deadline] : m_deadlines) {
            g_cancellable_cancel(cancellable);
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    void run()
    {
        // The lock is held except while waiting, so begin, end and abandon always see the map
        // between whole updates.
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            // With nothing pending it sleeps until begin() or the destructor notifies.
            if (m_deadlines.empty()) {
                m_wake.wait(lock);
                continue;
            }
            // A linear scan for the earliest deadline, since the map is ordered by pointer, not by
            // time.
            auto next = Clock::time_point::max();
            for (const auto &[cancellable, deadline] : m_deadlines) {
                next = std::min(next, deadline);
            }
            // A wake before the earliest deadline, from begin() or a spurious one, goes round
            // again, so a new, shorter deadline is honoured.
            if (m_wake.wait_until(lock, next) != std::cv_status::timeout) {
                continue;
            }
            const auto now = Clock::now();
            for (auto it = m_deadlines.begin(); it != m_deadlines.end();) {
                if (it->second <= now) {
                    g_cancellable_cancel(it->first);
                    // Marked as expired so that failure() can tell a deadline cut-off from an
                    // abandon.
                    m_expired.insert(it->first);
                    it = m_deadlines.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    const std::chrono::milliseconds m_deadline;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Pending calls only; an entry leaves when it expires or when end() is called.
    std::map<GCancellable *, Clock::time_point> m_deadlines;
    // Calls cut off by their deadline that have not been ended yet.
    std::set<GCancellable *> m_expired;
    bool m_abandoned = false;
    bool m_stopping = false;
    std::thread m_thread;
};

namespace {

// One call that waits for the database, with its cancellable, for as long as it lives.
class Call {
public:
    // The cancellable is registered on construction and ended in the destructor, so a throw while
    // the call is live still releases it.
    explicit Call(EdsDatabase::Calls &calls, std::chrono::milliseconds within = std::chrono::milliseconds::max())
        : m_calls(calls)
        , m_cancellable(calls.begin(within))
    {
    }
    ~Call() { m_calls.end(m_cancellable); }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }
    // The message of a failed call: one that was cut off says why.
    QString failure(GError *&error) const
    {
        // A cancelled call becomes the deadline message, giving the deadline in whole seconds
        // (2500 ms reads as 2), or the abandoned message; any other error keeps the database's own
        // text.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_clear_error(&error);
            return m_calls.expired(m_cancellable) ? EdsText::noAnswerWithin.arg(
                       std::chrono::duration_cast<std::chrono::seconds>(m_calls.deadline()).count())
                                                  : EdsText::abandoned;
        }
        return take(error);
    }

private:
    EdsDatabase::Calls &m_calls;
    GCancellable *m_cancellable;
};

// Reads the components that match the query under a Call of its own and keeps only master to-dos;
// a failure throws Unreadable, naming the cut-off reason where there is one.
std::vector<ICalComponentPtr> readFrom(EdsDatabase::Calls &calls, ECalClient *client, const QByteArray &query)
{
    const Call call(calls);
    GSList *components = nullptr;
    GError *error = nullptr;
    if (!e_cal_client_get_object_list_sync(client, query.constData(), &components, call.cancellable(), &error)) {
        throw ReminderStoreError(
            ReminderStoreError::Unreadable, u"Task list cannot be read: %1"_s.arg(call.failure(error)));
    }
    auto result = masters(components);
    // The list and its components belong to this caller; the masters are clones, so freeing all of
    // them here loses nothing.
    g_slist_free_full(components, g_object_unref);
    return result;
}

} // namespace

// Keeps the ids of the handlers connected to the registry, so the destructor can disconnect them
// before the registry is let go.
struct EdsDatabase::Registry {
    GObjectPtr<ESourceRegistry> registry;
    std::vector<gulong> handlers;

    GObjectPtr<ESource> source(const QString &id) const
    {
        // Null when no source has that uid; each caller tests the result before using it.
        return GObjectPtr<ESource>(e_source_registry_ref_source(registry.get(), id.toUtf8().constData()));
    }
};

// One open list: its client and started view, with the back-pointer that the static signal
// callbacks reach through their data argument.
struct EdsDatabase::Handle {
    EdsDatabase *database = nullptr;
    QString listId;
    GObjectPtr<ECalClient> client;
    GObjectPtr<ECalClientView> view;
    // Zero until connect() has hooked backend-died, so the destructor disconnects only a handler
    // that was made.
    gulong diedHandler = 0;

    // Makes the client and the started view; runs on a thread of its own.
    void connect(ESource *source);

    ~Handle()
    {
        // Not stopped first: stopping waits for the database's answer, which a hung one never
        // gives. Let go of, the view tells the database it is over without waiting.
        if (view) {
            // Removes every handler whose data is this Handle, which undoes the three view
            // handlers that connect() hooks without keeping their ids.
            g_signal_handlers_disconnect_by_data(view.get(), this);
        }
        if (client && diedHandler) {
            g_signal_handler_disconnect(client.get(), diedHandler);
        }
    }

    // Serves objects-added and objects-modified alike; occurrences and non-to-dos are dropped, and
    // nothing is sent when none remain.
    static void changed(ECalClientView *, const GSList *components, gpointer data)
    {
        auto *self = static_cast<Handle *>(data);
        auto todos = masters(components);
        if (!todos.empty()) {
            self->database->m_listener.todosChanged(self->listId, std::move(todos));
        }
    }

    static void removed(ECalClientView *, const GSList *ids, gpointer data)
    {
        auto *self = static_cast<Handle *>(data);
        QStringList uids;
        for (const GSList *item = ids; item; item = item->next) {
            const auto *id = static_cast<const ECalComponentId *>(item->data);
            // A removed occurrence changes no reminder; a removed series does.
            if (!e_cal_component_id_get_rid(id)) {
                uids << text(e_cal_component_id_get_uid(id));
            }
        }
        if (!uids.isEmpty()) {
            self->database->m_listener.todosRemoved(self->listId, uids);
        }
    }

    // The listener hears only the list id; the Handle stays in m_handles until it is closed.
    static void died(EClient *, gpointer data)
    {
        auto *self = static_cast<Handle *>(data);
        self->database->m_listener.listLost(self->listId);
    }
};

EdsDatabase::EdsDatabase(Listener &listener, std::chrono::milliseconds callDeadline)
    : m_calls(std::make_unique<Calls>(callDeadline))
    , m_listener(listener)
    , m_registry(std::make_unique<Registry>())
{
    GError *error = nullptr;
    {
        // The registry is made under a Call, so a database that never answers fails the
        // constructor with the deadline message.
        const Call call(*m_calls);
        m_registry->registry.reset(e_source_registry_new_sync(call.cancellable(), &error));
        if (!m_registry->registry) {
            throw ReminderStoreError(ReminderStoreError::Unreadable,
                u"The desktop task database cannot be reached: %1"_s.arg(call.failure(error)));
        }
    }
    // A capture-free lambda turned by unary plus into a plain function pointer for G_CALLBACK; the
    // EdsDatabase comes back through the data pointer.
    const auto onSource = +[](ESourceRegistry *, ESource *source, gpointer data) {
        // Sources with neither a task-list nor a collection extension do not reach the listener.
        if (e_source_has_extension(source, E_SOURCE_EXTENSION_TASK_LIST)
            || e_source_has_extension(source, E_SOURCE_EXTENSION_COLLECTION)) {
            static_cast<EdsDatabase *>(data)->m_listener.listsChanged();
        }
    };
    for (const char *signal :
        {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"}) {
        m_registry->handlers.push_back(
            g_signal_connect(m_registry->registry.get(), signal, G_CALLBACK(onSource), this));
    }
    const auto onDefault
        = +[](GObject *, GParamSpec *, gpointer data) { static_cast<EdsDatabase *>(data)->m_listener.listsChanged(); };
    // The default list can change without any source changing, so its property notification also
    // calls listsChanged.
    m_registry->handlers.push_back(
        g_signal_connect(m_registry->registry.get(), "notify::default-task-list", G_CALLBACK(onDefault), this));
}

EdsDatabase::~EdsDatabase()
{
    // Cancels any call still waiting and makes later ones start cancelled before the objects are
    // let go.
    m_calls->abandon();
    for (const auto handler : m_registry->handlers) {
        // Disconnected before the registry goes, so no source signal reaches the listener during
        // teardown.
        g_signal_handler_disconnect(m_registry->registry.get(), handler);
    }
    // Letting go of the views, the clients and the registry waits for their D-Bus objects to
    // wind down by running a main context. On a thread of its own, under a context of its own,
    // that never dispatches what the application keeps on the default one (its timers and socket
    // notifiers, whose owners may be gone by now).
    std::thread([this] {
        GMainContext *context = g_main_context_new();
        g_main_context_push_thread_default(context);
        // Handles are released before the registry they were opened from.
        m_handles.clear();
        m_leaving.clear();
        m_registry.reset();
        // Dispatches, without blocking, whatever the releases queued on the private context until
        // none is left.
        while (g_main_context_iteration(context, FALSE)) { }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }).join();
}

std::vector<EdsDatabase::List> EdsDatabase::lists() const
{
    std::vector<List> result;
    // Every task-list source, enabled or not, with its parent's uid as the source id; the
    // references the registry returns are released once their strings are copied.
    GList *sources = e_source_registry_list_sources(m_registry->registry.get(), E_SOURCE_EXTENSION_TASK_LIST);
    for (GList *item = sources; item; item = item->next) {
        auto *source = E_SOURCE(item->data);
        result.push_back(List {text(e_source_get_uid(source)), text(e_source_get_display_name(source)),
            text(e_source_get_parent(source)),
            bool(e_source_registry_check_enabled(m_registry->registry.get(), source))});
    }
    g_list_free_full(sources, g_object_unref);
    return result;
}

std::vector<ReminderSource> EdsDatabase::sources() const
{
    // The local source goes first and stays first; removeDuplicates keeps the first occurrence, so
    // a list under the local source or an enabled collection adds no second entry.
    QStringList ids {EdsText::localSourceId};
    GList *collections = e_source_registry_list_enabled(m_registry->registry.get(), E_SOURCE_EXTENSION_COLLECTION);
    for (GList *item = collections; item; item = item->next) {
        ids << text(e_source_get_uid(E_SOURCE(item->data)));
    }
    g_list_free_full(collections, g_object_unref);
    for (const auto &list : lists()) {
        if (!list.sourceId.isEmpty()) {
            ids << list.sourceId;
        }
    }
    ids.removeDuplicates();

    std::vector<ReminderSource> result;
    for (const auto &id : ids) {
        // An id with no source in the registry is left out.
        if (const auto source = m_registry->source(id)) {
            result.push_back(ReminderSource {id, text(e_source_get_display_name(source.get())), kindOf(source.get())});
        }
    }
    // All entries after the first are sorted by title, ties broken by id; the empty check keeps
    // begin() + 1 from passing end(). When the local source is not in the registry, the unsorted
    // first entry is whichever source came next.
    std::stable_sort(
        result.begin() + (result.empty() ? 0 : 1), result.end(), [](const ReminderSource &a, const ReminderSource &b) {
            return std::tie(a.title, a.id) < std::tie(b.title, b.id);
        });
    return result;
}

QString EdsDatabase::defaultListId() const
{
    GObjectPtr<ESource> source(e_source_registry_ref_default_task_list(m_registry->registry.get()));
    // An empty QString when the registry names no default task list.
    return source ? text(e_source_get_uid(source.get())) : QString();
}

bool EdsDatabase::canHoldNewLists(const QString &sourceId) const
{
    // Matches createList, which always gives a new list the local backend.
    return sourceId == EdsText::localSourceId;
}

bool EdsDatabase::canRename(const QString &listId) const
{
    const auto source = m_registry->source(listId);
    return source && e_source_get_writable(source.get());
}

bool EdsDatabase::canRemove(const QString &listId) const
{
    const auto source = m_registry->source(listId);
    // Either local removal or deletion on the server counts, the two paths removeList chooses
    // between.
    return source && (e_source_get_removable(source.get()) || e_source_get_remote_deletable(source.get()));
}

void EdsDatabase::Handle::connect(ESource *source)
{
    const Call call(*database->m_calls);
    // Builds the error rather than throwing it, so each failure point below can throw it with the
    // call's cut-off reason.
    const auto failed = [source, &call](GError *&error) {
        return ReminderStoreError(ReminderStoreError::Unreadable,
            u"Task list \"%1\" cannot be opened: %2"_s.arg(
                text(e_source_get_display_name(source)), call.failure(error)));
    };
    GError *error = nullptr;
    // Never wait for an account to come online: a list opens from what the database holds, and
    // later news comes through the view. A client made on a thread of its own still reports to
    // the main context, since such a thread has no default context of its own.
    client.reset(E_CAL_CLIENT(
        e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS, guint32(-1), call.cancellable(), &error)));
    if (!client) {
        throw failed(error);
    }
    ECalClientView *created = nullptr;
    if (!e_cal_client_get_view_sync(client.get(), "#t", &created, call.cancellable(), &error)) {
        throw failed(error);
    }
    // Taken over before any later step can throw, so a failure from set_flags or start still
    // releases the view with the Handle.
    view.reset(created);
    // The caller reads the list itself; the view only has to tell what changes after that.
    e_cal_client_view_set_flags(created, E_CAL_CLIENT_VIEW_FLAGS_NONE, &error);
    if (error) {
        throw failed(error);
    }
    // The handlers are hooked before the view starts, so no change after the start is missed.
    g_signal_connect(created, "objects-added", G_CALLBACK(Handle::changed), this);
    g_signal_connect(created, "objects-modified", G_CALLBACK(Handle::changed), this);
    g_signal_connect(created, "objects-removed", G_CALLBACK(Handle::removed), this);
    diedHandler = g_signal_connect(client.get(), "backend-died", G_CALLBACK(Handle::died), this);
    // A throw from here on leaves a partly built Handle, which openAndRead discards with its Job.
    e_cal_client_view_start(created, &error);
    if (error) {
        throw failed(error);
    }
}

void EdsDatabase::open(const QStringList &listIds)
{
    // An empty Reader makes openAndRead connect the lists without reading them.
    openAndRead(listIds, {});
}

void EdsDatabase::openAndRead(const QStringList &listIds, const Reader &each)
{
    // fresh owns a new Handle until its job succeeds; handle points at either that one or one
    // already open, so an open list is read again without reconnecting.
    struct Job {
        std::unique_ptr<Handle> fresh;
        GObjectPtr<ESource> source;
        Handle *handle = nullptr;
    };
    std::vector<Job> jobs;
    for (const auto &listId : listIds) {
        Job job;
        // A duplicate id in listIds gives two fresh jobs for the same list; both connect, and the
        // second replaces the first in m_handles.
        if (const auto open = m_handles.find(listId); open != m_handles.end()) {
            job.handle = open->second.get();
        } else {
            job.source = m_registry->source(listId);
            // An unknown id throws before anything connects, so no list of the batch is opened.
            if (!job.source) {
                throw ReminderStoreError(
                    ReminderStoreError::Unreadable, u"Task list \"%1\" does not exist"_s.arg(listId));
            }
            job.fresh = std::make_unique<Handle>();
            job.fresh->database = this;
            job.fresh->listId = listId;
            job.handle = job.fresh.get();
        }
        jobs.push_back(std::move(job));
    }
    // Each backend loads its list when it is first opened; they do it side by side.
    const auto errors = concurrently(jobs.size(), [&](std::size_t i) {
        auto &job = jobs[i];
        if (job.fresh) {
            job.fresh->connect(job.source.get());
        }
        if (each) {
            each(i, readFrom(*m_calls, job.handle->client.get(), "#t"));
        }
    });
    std::exception_ptr firstError;
    // Fresh handles that succeeded are kept even when another job failed, so a retry finds them
    // open; the first failure in list order is rethrown.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (errors[i]) {
            firstError = firstError ? firstError : errors[i];
        } else if (jobs[i].fresh) {
            const auto listId = jobs[i].fresh->listId;
            m_handles[listId] = std::move(jobs[i].fresh);
        }
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
}

void EdsDatabase::close(const QString &listId)
{
    // Closing a list that is in neither table does nothing.
    m_handles.erase(listId);
    m_leaving.erase(listId);
}

bool EdsDatabase::isOpen(const QString &listId) const
{
    return m_handles.count(listId) != 0;
}

EdsDatabase::Handle &EdsDatabase::handle(const QString &listId)
{
    const auto found = m_handles.find(listId);
    if (found == m_handles.end()) {
        // Every read and write goes through this, so an unopened list fails with Unreadable even
        // for a write.
        throw ReminderStoreError(ReminderStoreError::Unreadable, u"Task list \"%1\" is not open"_s.arg(listId));
    }
    return *found->second;
}

std::vector<ICalComponentPtr> EdsDatabase::readAll(const QString &listId)
{
    return read(listId, QStringList {});
}

std::vector<ICalComponentPtr> EdsDatabase::read(const QString &listId, const QStringList &uids)
{
    auto &list = handle(listId);
    // No uids means every task, which is how readAll reads the whole list.
    if (uids.isEmpty()) {
        return readFrom(*m_calls, list.client.get(), "#t");
    }
    // For uids a and b the query is (or (uid? "a") (uid? "b")); e_sexp_encode_string quotes each
    // uid so its characters cannot break the expression.
    GString *expression = g_string_new("(or");
    for (const auto &uid : uids) {
        g_string_append(expression, " (uid? ");
        e_sexp_encode_string(expression, uid.toUtf8().constData());
        g_string_append_c(expression, ')');
    }
    g_string_append_c(expression, ')');
    const QByteArray query(expression->str);
    g_string_free(expression, TRUE);
    return readFrom(*m_calls, list.client.get(), query);
}

QString EdsDatabase::revision(const QString &listId, std::chrono::milliseconds within) const
{
    const auto open = m_handles.find(listId);
    // Returns an empty string rather than throwing when the list is not open or asking fails, so
    // empty stands for unknown.
    if (open == m_handles.end()) {
        return {};
    }
    auto *client = E_CLIENT(open->second->client.get());
    // within can only shorten the usual deadline for this question.
    const Call call(*m_calls, within);
    GError *error = nullptr;
    // The client's own copy of the revision follows the backend's news on a thread of its own and
    // can still lag a write that has returned; the backend's answer cannot.
    if (auto *proxy
        = E_CLIENT_GET_CLASS(client)->get_dbus_proxy ? E_CLIENT_GET_CLASS(client)->get_dbus_proxy(client) : nullptr) {
        GVariant *reply = g_dbus_proxy_call_sync(proxy, "org.freedesktop.DBus.Properties.Get",
            g_variant_new("(ss)", "org.gnome.evolution.dataserver.Calendar", "Revision"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, call.cancellable(), &error);
        if (!reply) {
            g_clear_error(&error);
            return {};
        }
        GVariant *value = nullptr;
        // The reply is a tuple wrapping a variant; a revision that is not a string becomes empty.
        g_variant_get(reply, "(v)", &value);
        QString revision = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
            ? QString::fromUtf8(g_variant_get_string(value, nullptr))
            : QString();
        g_variant_unref(value);
        g_variant_unref(reply);
        return revision;
    }
    gchar *value = nullptr;
    if (!e_client_get_backend_property_sync(
            client, E_CAL_BACKEND_PROPERTY_REVISION, &value, call.cancellable(), &error)) {
        g_clear_error(&error);
        return {};
    }
    QString revision = text(value);
    g_free(value);
    return revision;
}

namespace {

// The components as libecal takes them, released with the list.
struct Wrapped {
    GSList *list = nullptr;
    explicit Wrapped(const std::vector<icalcomponent *> &todos)
    {
        // Prepending in reverse keeps the list in the vector's order with one walk and no appends
        // to the end.
        for (auto it = todos.rbegin(); it != todos.rend(); ++it) {
            list = g_slist_prepend(list, wrap(*it));
        }
    }
    ~Wrapped() { g_slist_free_full(list, g_object_unref); }
};

// Runs one write under a call of its own. One the deadline or a quit cut off throws, saying so;
// any other failure is the caller's to judge.
template <typename Write>
bool writeCall(EdsDatabase::Calls &calls, const QString &what, GError **error, const Write &write)
{
    const Call call(calls);
    if (write(call.cancellable(), error)) {
        return true;
    }
    // Only a cut-off call throws here; any other error stays in *error so the caller can judge
    // with concernsOneTask whether it is one task's or the list's.
    if (g_error_matches(*error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        throw ReminderStoreError(ReminderStoreError::WriteFailed, u"%1: %2"_s.arg(what, call.failure(*error)));
    }
    return false;
}

ReminderStoreError writeFailed(const QString &what, GError *&error)
{
    return ReminderStoreError(ReminderStoreError::WriteFailed, u"%1: %2"_s.arg(what, take(error)));
}

QStringList uidsOf(const std::vector<icalcomponent *> &todos)
{
    QStringList uids;
    for (auto *todo : todos) {
        uids << QString::fromUtf8(icalcomponent_get_uid(todo));
    }
    return uids;
}

// The database's refusal of the tasks `uids` (logged, returned), or, when the error concerns
// the list rather than one task, the error thrown.
QStringList refusedOrThrow(const QString &what, GError *&error, const QStringList &uids)
{
    // With no uid to blame, even a per-task error is thrown as the whole write's failure.
    if (uids.isEmpty() || !concernsOneTask(error)) {
        throw writeFailed(what, error);
    }
    // The refusal is logged and its uid returned, which lets the other tasks of the batch go on.
    qWarning().noquote() << u"%1: the task database refuses \"%2\": %3"_s.arg(what, uids.join(u", "_s), take(error));
    return uids;
}

} // namespace

QStringList EdsDatabase::create(const QString &listId, const std::vector<icalcomponent *> &todos)
{
    if (todos.empty()) {
        return {};
    }
    auto &list = handle(listId);
    const auto createAll = [this, &list](const std::vector<icalcomponent *> &which, GError **error) {
        return writeCall(*m_calls, u"Tasks cannot be created"_s, error, [&](GCancellable *cancellable, GError **e) {
            const Wrapped wrapped(which);
            GSList *uids = nullptr;
            const bool done = e_cal_client_create_objects_sync(
                list.client.get(), wrapped.list, E_CAL_OPERATION_FLAG_NONE, &uids, cancellable, e);
            g_slist_free_full(uids, g_free);
            return done;
        });
    };
    GError *error = nullptr;
    if (createAll(todos, &error)) {
        return {};
    }
    // A single task has no others to spare, so its error is settled at once: thrown when it
    // concerns the list, otherwise returned as refused.
    if (todos.size() == 1 || !concernsOneTask(error)) {
        return refusedOrThrow(u"Tasks cannot be created"_s, error, uidsOf(todos));
    }
    g_clear_error(&error);
    // One of them is refused; the others need not be.
    QStringList refused;
    // With three tasks of which the second is refused, this makes three one-task calls and returns
    // that uid alone; an error about the list on any of them throws.
    for (auto *todo : todos) {
        if (!createAll({todo}, &error)) {
            refused << refusedOrThrow(u"Tasks cannot be created"_s, error, uidsOf({todo}));
        }
    }
    return refused;
}

QStringList EdsDatabase::modify(const QString &listId, const std::vector<icalcomponent *> &todos, QStringList *gone)
{
    if (todos.empty()) {
        return {};
    }
    auto &list = handle(listId);
    const auto modifyAll = [this, &list](const std::vector<icalcomponent *> &which, GError **error) {
        return writeCall(*m_calls, u"Tasks cannot be changed"_s, error, [&](GCancellable *cancellable, GError **e) {
            const Wrapped wrapped(which);
            return bool(e_cal_client_modify_objects_sync(
                list.client.get(), wrapped.list, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, cancellable, e));
        });
    };
    GError *error = nullptr;
    if (modifyAll(todos, &error)) {
        return {};
    }
    // Unlike create, even a single task goes through the loop below, so a missing task can still
    // be recreated or reported as gone.
    if (!concernsOneTask(error)) {
        throw writeFailed(u"Tasks cannot be changed"_s, error);
    }
    g_clear_error(&error);
    QStringList refused;
    for (auto *todo : todos) {
        if (modifyAll({todo}, &error)) {
            continue;
        }
        // With a gone list the missing uid is handed back for the caller to decide; without one
        // the task is created anew in the same list.
        if (isNotFound(error) && gone) {
            g_clear_error(&error);
            *gone << uidsOf({todo});
        } else if (isNotFound(error)) {
            // Someone removed it meanwhile; ours is the later write, so it stands anew.
            g_clear_error(&error);
            // A refusal from that create is reported as a refusal of the modify.
            refused << create(listId, {todo});
        } else {
            refused << refusedOrThrow(u"Tasks cannot be changed"_s, error, uidsOf({todo}));
        }
    }
    return refused;
}

QStringList EdsDatabase::remove(const QString &listId, const QStringList &uids)
{
    if (uids.isEmpty()) {
        return {};
    }
    auto &list = handle(listId);
    const auto removeAll = [this, &list](const QStringList &which, GError **error) {
        return writeCall(*m_calls, u"Tasks cannot be removed"_s, error, [&](GCancellable *cancellable, GError **e) {
            GSList *ids = nullptr;
            for (const auto &uid : which) {
                // Prepending reverses the order, which does not matter to a remove.
                ids = g_slist_prepend(ids, e_cal_component_id_new(uid.toUtf8().constData(), nullptr));
            }
            const bool done = e_cal_client_remove_objects_sync(
                list.client.get(), ids, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, cancellable, e);
            g_slist_free_full(ids, reinterpret_cast<GDestroyNotify>(e_cal_component_id_free));
            return done;
        });
    };
    GError *error = nullptr;
    if (removeAll(uids, &error)) {
        return {};
    }
    if (!concernsOneTask(error)) {
        throw writeFailed(u"Tasks cannot be removed"_s, error);
    }
    g_clear_error(&error);
    // One of them is gone already, which is what a remove wants, or refused; the rest go one by
    // one.
    QStringList refused;
    for (const auto &uid : uids) {
        if (!removeAll({uid}, &error)) {
            // A task already missing counts as removed, so it is neither refused nor thrown.
            if (isNotFound(error)) {
                g_clear_error(&error);
            } else {
                refused << refusedOrThrow(u"Tasks cannot be removed"_s, error, {uid});
            }
        }
    }
    return refused;
}

void EdsDatabase::createList(const QString &id, const QString &title, const QString &sourceId)
{
    GError *error = nullptr;
    // Nothing exists in the registry until the commit below; the scratch source only carries the
    // chosen uid, name, parent and backend.
    GObjectPtr<ESource> scratch(e_source_new_with_uid(id.toUtf8().constData(), nullptr, &error));
    if (!scratch) {
        throw writeFailed(u"Task list cannot be created"_s, error);
    }
    // The parent is taken as given; canHoldNewLists accepts only the local source.
    e_source_set_parent(scratch.get(), sourceId.toUtf8().constData());
    e_source_set_display_name(scratch.get(), title.toUtf8().constData());
    // Asking for the task-list extension adds it to the source, which makes the new source a task
    // list with the local backend.
    e_source_backend_set_backend_name(
        E_SOURCE_BACKEND(e_source_get_extension(scratch.get(), E_SOURCE_EXTENSION_TASK_LIST)), "local");
    if (!writeCall(*m_calls, u"Task list cannot be created"_s, &error, [&](GCancellable *cancellable, GError **e) {
            return bool(
                e_source_registry_commit_source_sync(m_registry->registry.get(), scratch.get(), cancellable, e));
        })) {
        throw writeFailed(u"Task list cannot be created"_s, error);
    }
    // The database's own registry hears of the new list a moment after ours: until then it
    // opens no such list.
    for (int attempt = 1;; ++attempt) {
        // Only ReminderStoreError is caught and retried; any other exception leaves at once.
        try {
            open(id);
            return;
        } catch (const ReminderStoreError &) {
            if (attempt == kOpenNewListAttempts) {
                // The committed source is removed again so a list that cannot be opened is not
                // left behind; if that removal throws, its error replaces the open error.
                removeList(id);
                throw;
            }
        }
        std::this_thread::sleep_for(kOpenNewListPause);
    }
}

void EdsDatabase::renameList(const QString &id, const QString &title)
{
    const auto source = m_registry->source(id);
    if (!source) {
        throw ReminderStoreError(ReminderStoreError::WriteFailed, u"Task list \"%1\" does not exist"_s.arg(id));
    }
    // The name is set on the registry's own source object and then written to the database.
    e_source_set_display_name(source.get(), title.toUtf8().constData());
    GError *error = nullptr;
    if (!writeCall(*m_calls, u"Task list cannot be renamed"_s, &error, [&](GCancellable *cancellable, GError **e) {
            return bool(e_source_write_sync(source.get(), cancellable, e));
        })) {
        throw writeFailed(u"Task list cannot be renamed"_s, error);
    }
}

void EdsDatabase::removeList(const QString &id)
{
    const auto source = m_registry->source(id);
    // A list whose source is gone already is only closed.
    if (!source) {
        close(id);
        return;
    }
    GError *error = nullptr;
    const bool done
        = writeCall(*m_calls, u"Task list cannot be removed"_s, &error, [&](GCancellable *cancellable, GError **e) {
              return bool(e_source_get_remote_deletable(source.get())
                      ? e_source_remote_delete_sync(source.get(), cancellable, e)
                      : e_source_remove_sync(source.get(), cancellable, e));
          });
    if (!done) {
        throw writeFailed(u"Task list cannot be removed"_s, error);
    }
    // The open handle moves to m_leaving instead of being destroyed, so its client and view live
    // on until letGo or close drops them.
    if (auto open = m_handles.extract(id)) {
        m_leaving.insert_or_assign(id, std::move(open.mapped()));
    }
}

void EdsDatabase::letGo(const QString &id)
{
    // Destroys the handle kept by removeList; an id not in m_leaving is ignored.
    m_leaving.erase(id);
}

void EdsDatabase::abandon()
{
    // Cannot be undone: every pending call is cancelled and every later one starts cancelled.
    m_calls->abandon();
}

} // namespace quorvin

#pragma once

#include "platform/reminderstore/ReminderSource.h"
#include "platform/reminderstore/eds/ICalComponentPtr.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quorvin {

// The desktop's task database (Evolution Data Server) as the reminder store needs it: the task
// lists of the registry, one client and one live view per open list, and batched reads and
// writes of to-dos. Every call is synchronous and throws ReminderStoreError (Unreadable when
// something cannot be read, WriteFailed when a write is refused).
//
// A database that stops answering (a hung data server) holds no call for long: each one that
// waits for it gives up after its deadline (kCallDeadline unless told), and abandon() makes
// every call under way, and every later one, fail at once. Letting go of a list or of the
// database never waits for it.
//
// Changes reach the listener from the GLib main context, which Qt's event loop runs: the views'
// news of added, modified and removed to-dos (ours included) and the registry's of lists.
class EdsDatabase {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // To-dos of an open list were added or modified; they are copies the listener owns.
        virtual void todosChanged(const QString &listId, std::vector<ICalComponentPtr> todos) = 0;
        virtual void todosRemoved(const QString &listId, const QStringList &uids) = 0;
        // Lists, accounts or the default list changed in the registry.
        virtual void listsChanged() = 0;
        // The backend of an open list went away; the list must be opened again.
        virtual void listLost(const QString &listId) = 0;
    };

    struct List {
        QString id;
        QString title;
        QString sourceId;
        // Switched off (itself or its account): other apps neither show nor follow it.
        bool enabled = true;
    };

    // How long a call waits for the database before it fails.
    static constexpr std::chrono::milliseconds kCallDeadline {60'000};

    // Connects to the registry; throws Unreadable when the session has none.
    explicit EdsDatabase(Listener &listener, std::chrono::milliseconds callDeadline = kCallDeadline);
    ~EdsDatabase();
    EdsDatabase(const EdsDatabase &) = delete;
    EdsDatabase &operator=(const EdsDatabase &) = delete;

    // The task lists of the registry, switched off ones included.
    std::vector<List> lists() const;
    // The accounts lists live in: this computer first, then the registry's collections and any
    // other parent of a task list, by title.
    std::vector<ReminderSource> sources() const;
    // The registry's default task list; empty when it has none.
    QString defaultListId() const;

    bool canHoldNewLists(const QString &sourceId) const;
    bool canRename(const QString &listId) const;
    bool canRemove(const QString &listId) const;

    // Opens the lists' clients and their live views (which report only changes from now on), all
    // at once; a list already open stays as it is. The lists that open stay open when another
    // fails.
    void open(const QStringList &listIds);
    void open(const QString &listId) { open(QStringList {listId}); }
    void close(const QString &listId);
    bool isOpen(const QString &listId) const;

    // Every to-do of a list, or those with the given UIDs; occurrences detached from a series
    // are left out.
    std::vector<ICalComponentPtr> readAll(const QString &listId);
    std::vector<ICalComponentPtr> read(const QString &listId, const QStringList &uids);
    // The list's revision as its backend answers it now, moved on by every write that reaches the
    // list, ours and other apps' alike: one call to the database. Empty for a list that is not
    // open, or whose backend is gone, or that did not answer `within` where that is shorter than
    // the deadline.
    QString revision(const QString &listId, std::chrono::milliseconds within = std::chrono::milliseconds::max()) const;

    // Opens the lists as open() does and reads every to-do of each, the lists side by side; `each`
    // gets a list's position in `listIds` and its to-dos on that list's thread, as soon as they
    // are read.
    using Reader = std::function<void(std::size_t, std::vector<ICalComponentPtr>)>;
    void openAndRead(const QStringList &listIds, const Reader &each);

    // One batch each. A modify of a to-do someone else removed meanwhile writes it anew, or, given
    // `gone`, is left unwritten and named there; a remove of one already gone counts as done. When
    // the database refuses a to-do of a batch (its UID taken, its content not accepted), the others
    // are written one by one and the UIDs of those it still refuses are returned; an error that is
    // not about one to-do throws. Batches of different lists may run on different threads at once.
    QStringList create(const QString &listId, const std::vector<icalcomponent *> &todos);
    QStringList modify(const QString &listId, const std::vector<icalcomponent *> &todos, QStringList *gone = nullptr);
    QStringList remove(const QString &listId, const QStringList &uids);

    // Lists on this computer. The new list is opened.
    void createList(const QString &id, const QString &title, const QString &sourceId);
    void renameList(const QString &id, const QString &title);
    // Removes the list with its to-dos, on its account too where the account allows it. The list is
    // no longer open, but its view still reports, until letGo(), the news the database sends of
    // what happened in the list before it went (it sends news in batches, a while later).
    void removeList(const QString &id);
    void letGo(const QString &id);

    // Every call under way fails now, and every later one at once: for a quit that does not wait
    // for a database that may never answer. Safe from any thread.
    void abandon();

    class Calls;

private:
    struct Handle;
    struct Registry;

    Handle &handle(const QString &listId);

    std::unique_ptr<Calls> m_calls;
    Listener &m_listener;
    std::unique_ptr<Registry> m_registry;
    std::map<QString, std::unique_ptr<Handle>> m_handles;
    // Removed lists whose views still report.
    std::map<QString, std::unique_ptr<Handle>> m_leaving;
};

} // namespace quorvin

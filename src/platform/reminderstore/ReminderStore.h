#pragma once

#include "platform/reminderstore/Reminder.h"
#include "platform/reminderstore/ReminderList.h"
#include "platform/reminderstore/ReminderRecord.h"
#include "platform/reminderstore/ReminderSource.h"
#include "platform/reminderstore/ReminderStoreError.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace quorvin {

// The user's reminders database: sources, lists and reminders.
//
// Everything is a value: reads return copies, and only the save and remove calls change the
// store. A write either commits at once or is staged; staged writes are visible to this store's
// reads, commit() makes all of them durable together, and reset() drops them. Every commit that
// changes something queues one changed() signal, for the store's own writes too; the signal is
// never emitted from inside a call.
//
// Ids are assigned at the first save, never change and are never reused, not even after a
// reset() dropped the item. Lists and reminders come back in the order they were first saved.
// A save that changes nothing is not a write: no modification date, no commit, no signal.
//
// Every call throws ReminderStoreError: AccessDenied without full access (except the access
// calls), NotFound for an id that names nothing, InvalidItem for an item the store cannot hold,
// Unreadable when the database cannot be read, WriteFailed when a commit cannot be written.
// A failed call changes nothing, except that a commit which cannot be written leaves its writes
// staged, for another commit() or a reset().
class ReminderStore : public QObject {
    Q_OBJECT
public:
    enum class AccessStatus { NotDetermined, Restricted, Denied, FullAccess, WriteOnly };

    // How often each write was called (a save that turns out to change nothing counts too) and
    // how many commits wrote something. Lets a test tell that no write was attempted.
    struct Counters {
        int reminderSaves = 0;
        int reminderRemovals = 0;
        int listSaves = 0;
        int listRemovals = 0;
        int commits = 0;
        // Changes from outside that replaced the store's contents, dropping what was staged.
        int outsideChanges = 0;
        bool operator==(const Counters &) const = default;
    };

    using QObject::QObject;

    // Reads the database away from the main thread ahead of the first call that needs it, so that
    // a large one does not hold the window while it is read; a call made meanwhile waits for the
    // read. Nothing to do for a database that has nothing to read ahead.
    virtual QCoro::Task<void> loadAhead() { co_return; }

    virtual AccessStatus accessStatus() const = 0;
    // Asks the user for full access when that was never decided; returns whether access is
    // granted now. Throws when the request itself fails.
    virtual bool requestFullAccess() = 0;

    virtual std::vector<ReminderSource> sources() const = 0;
    // A list out of reach (switched off, itself or its account) is still listed, as last read: one
    // that is not listed was removed.
    virtual std::vector<ReminderList> lists() const = 0;
    virtual std::optional<ReminderList> list(const QString &id) const = 0;
    // Where a new reminder goes when nobody says otherwise; absent in a store without lists.
    virtual std::optional<ReminderList> defaultListForNewReminders() const = 0;

    // Where reminders are kept that a list going away must not take (put there by another device or
    // another app as it went): the default list for new reminders, else the first list, of those
    // that `canTake` accepts and that can be written now. Absent when there is none. The one rule
    // for every such move, whichever side deleted the list.
    std::optional<ReminderList> keepingList(const std::function<bool(const ReminderList &)> &canTake) const;

    // Every reminder, open and completed, or only those in `listIds` when given.
    virtual std::vector<Reminder> reminders(const std::optional<QStringList> &listIds = std::nullopt) const = 0;
    virtual std::optional<Reminder> reminder(const QString &id) const = 0;
    // The same as the store's own record (see reminderSlice()).
    virtual std::optional<ReminderRecord> reminderRecord(const QString &id) const
    {
        auto found = reminder(id);
        return found ? std::optional<ReminderRecord>(std::move(*found)) : std::nullopt;
    }
    // How many reminders reminders() returns, those at positions [from, from + count) of it, and
    // a number that moves with every change of them (staged writes too): together they let a
    // reader take a large store a slice at a time and tell that the slices belong together. The
    // slices are the store's own records, not copies: a reader that keeps one can tell at its next
    // read whether the reminder is still that version.
    virtual std::size_t reminderCount() const = 0;
    virtual std::vector<ReminderRecord> reminderSlice(std::size_t from, std::size_t count) const = 0;
    virtual quint64 contentsVersion() const = 0;
    // Room for `count` more reminders, ahead of a long run of saves of new ones: the run then does
    // not stop to grow the store's tables all at once, each time they double.
    virtual void reserveReminders(std::size_t count) { Q_UNUSED(count); }

    // Saves a new (empty id) or existing reminder and returns the stored copy, with its id and
    // dates. Its list must exist and its priority lie in 0-9. A reminder saved as not completed
    // loses its completion date.
    virtual Reminder saveReminder(Reminder reminder, bool commit = true) = 0;
    virtual void removeReminder(const QString &id, bool commit = true) = 0;

    // Saves a new (empty id) or existing list and returns the stored copy; its source must exist.
    virtual ReminderList saveList(ReminderList list, bool commit = true) = 0;
    // Removes the list together with its reminders.
    virtual void removeList(const QString &id, bool commit = true) = 0;
    // Whether removeList() can remove the list at all; a database may hold lists of its own that
    // it never lets go (its built-in one).
    virtual bool canRemoveList(const QString &id) const
    {
        Q_UNUSED(id);
        return true;
    }

    // Makes every staged write durable, all or nothing. Nothing staged: does nothing. A database
    // may refuse single reminders while taking the rest: their writes are dropped, each such
    // reminder stays as it was last committed (a refused new one does not exist), and
    // refusedByLastCommit() names them until the next commit.
    virtual void commit() = 0;
    // commit(), with what takes long in it (writing a large database out) done away from the main
    // thread, which goes on meanwhile. Until it resumes, its writes count as staged: reads see
    // them, hasUncommittedChanges() is true, reset() leaves them to it, and commit() waits for it
    // first. It throws as commit() does, and its writes then stay staged.
    virtual QCoro::Task<void> commitInBackground()
    {
        commit();
        co_return;
    }
    virtual QStringList refusedByLastCommit() const { return {}; }
    // Reminders that are gone because the database itself lost them (it restarted without what
    // it had taken), not because anyone removed them. Each stays named while it is gone.
    virtual QSet<QString> remindersLostByDatabase() const { return {}; }
    // Evidence of what the database holds, for telling writes it lost from deletions at a start.
    //
    // Which database this is: what the app saw of one database says nothing of another, and one
    // put in its place (the user switched stores) holds none of what the app wrote into the old.
    virtual QString databaseIdentity() const { return {}; }
    // A mark of each part the database keeps on its own (each task list of the task database; the
    // reminders file as a whole, under the empty name) that moves on with every write reaching
    // that part, the database's own and other programs' alike. Empty for a database that keeps
    // none.
    virtual QHash<QString, QString> progressMarks() const { return {}; }
    // The marks each part bore before the one it bears now, as this store saw them since it was
    // made, the latest last; a few dozen a part at most. The app keeps them across runs: a part
    // found bearing one of them again went back.
    virtual QHash<QString, QStringList> earlierProgressMarks() const { return {}; }
    // What became of `part` since the app saw it bear the marks `seen`, the last one it saw first
    // and earlier ones after it. Told only by what the database itself shows: a mark the part bore
    // before, a number it gave its own writes, never the order of two time stamps, which a clock
    // set back turns around. A part that is not there is Kept here: a list that is not there was
    // removed, or has not shown yet (see listsSettled()).
    enum class PartSince {
        // It holds what it held then, and maybe later writes: what it lacks now was removed.
        Kept,
        // It no longer holds writes it had taken (a database that died before it saved them, a
        // file put back from an older copy, or gone): nobody removed what it lacks.
        WentBack,
        // Its mark cannot be read now: nothing tells either way.
        Unknown,
    };
    virtual PartSince partSince(const QString &part, const QStringList &seen) const
    {
        Q_UNUSED(part);
        Q_UNUSED(seen);
        return PartSince::Kept;
    }
    // A database that numbers its own writes (the reminders file) numbers the next one above every
    // mark of `seen`, which the app kept from earlier runs: no number is given twice, so a copy put
    // back always bears a lower one than the highest the app saw. Nothing to do for the others.
    virtual void numberWritesAbove(const QHash<QString, QStringList> &seen) { Q_UNUSED(seen); }
    // Whether every list that will show has shown: a database whose registry gathers its lists
    // for a while after it starts (accounts that come up late) may show one of them later, and
    // until then a list missing from lists() is not known to be removed. listsHaveSettled() says
    // when this turns true.
    virtual bool listsSettled() const { return true; }
    // Makes every call that waits for the database fail at once, the one under way and every
    // later one: for a quit that cannot wait for a database that may never answer. What is held
    // in memory still reads; writes not yet committed stay undone for the next start.
    virtual void abandonDatabaseCalls() { }
    // Drops every staged write.
    virtual void reset() = 0;
    virtual bool hasUncommittedChanges() const = 0;

    virtual Counters counters() const = 0;

protected:
    // The rule of keepingList() over lists a store holds itself (in the middle of a commit, say).
    std::optional<ReminderList> keepingList(const std::optional<QString> &defaultListId,
        const std::vector<ReminderList> &lists, const std::function<bool(const ReminderList &)> &canTake) const;
    // Whether writes into the list can be made now: one out of reach (switched off) keeps nothing.
    virtual bool canWriteInto(const QString &listId) const
    {
        Q_UNUSED(listId);
        return true;
    }

Q_SIGNALS:
    // The database changed: a commit of this store or an edit from outside.
    void changed();
    // listsSettled() turned true.
    void listsHaveSettled();
};

} // namespace quorvin

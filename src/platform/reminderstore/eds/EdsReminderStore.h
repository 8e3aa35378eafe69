#pragma once

#include "platform/reminderstore/InMemoryReminderStore.h"
#include "platform/reminderstore/eds/EdsDatabase.h"
#include "platform/reminderstore/eds/EdsRemovalEvidence.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>

#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace quorvin {

// The reminder store on the desktop's task database (Evolution Data Server): every task list is
// a list, every to-do in it a reminder (its UID is the reminder's id), the registry's accounts
// are the sources and its default task list is the default list. To-dos are written through
// ICalendarMapping, patched in place so what other apps keep in them survives. A list switched
// off is out of reach, not gone: it stays as last read, and writes into it wait until it is back;
// one the database refuses then is undone in memory and signalled, as another app's change is.
// Of the copies of one UID in several lists (another app can make them), the one in the list
// with the lowest id is the reminder.
//
// Reads come from memory; the database is read once, on first use, and followed after that
// through one live view per list and the registry's news. Another app's change arrives as
// changed(); the echo of our own writes does not, since the commit has signalled already. News
// is applied only while no write is staged.
//
// A commit sends one batch per list and kind: new lists, renamed lists, then the creates, the
// modifies and the removes of each list (the lists side by side, removes after creates when a
// to-do moves between lists), and removed lists last. A to-do the database refuses (its UID
// taken meanwhile, its content not accepted) holds up no other: its batch goes again one to-do at
// a time, and the reminders it still refuses stay as last committed and are named by
// refusedByLastCommit(); a move whose create is refused stays in its list. When a batch fails as
// a whole (the database or the list out of reach), the ones that went through are undone from
// what the database held before and the commit throws with its writes still staged. A list is
// read once more just before it is removed: a to-do another app put there that this store never
// read goes to the default list first, not with the list; one another app put or moved there as
// it went is kept as well, on the evidence of that read and of the list's news (EdsRemovalEvidence). A move between
// lists is a create in the target and a remove from the source, so the id survives it. Other apps move a to-do the same
// way: one that does so while a change of ours (a removal too) is written into the list the to-do was read in has the
// change follow it into its new list, never written anew where it was, so the move stands and no copy stays behind. A
// save that changes nothing is compared on the mapped to-do and never reaches the database, which would stamp it anew
// and report it.
//
// A database that dies before it saved what it had taken comes back without it, and so does a list
// put back from an older copy: the list then went back. The database stamps a revision with its
// clock, which can be set back, so a list is taken for one that went back only on evidence no clock
// can fake: it bears again a revision this store read of it before the last one (each batch of a
// commit has its revision read, so a restart that loses a later one finds an earlier one again;
// after writes whose revision could not be read, the database dying right then, the one read
// before them counts so too).
// Another app may write as soon as a restarted database is back: a revision never read is such a
// write, whatever its time stamp says; but a list whose backend this store saw die, bearing such a
// revision, may also have lost what this store wrote there just before (a new list's first writes,
// never saved), and those to-dos go back. Whenever the store meets such a list (it takes the list
// again after its backend went away, reads the database again after it went away as a whole, or
// hears of to-dos leaving the list), every to-do it last read there that the list lacks or holds
// otherwise goes back as it was read (its UID, and all another app keeps in it); one the database
// will not take back is named by remindersLostByDatabase(): nobody removed it. In a list that did
// not go back, what is gone was removed by someone; while a list's revision cannot be read, what it
// lacks is taken for nothing yet, and looked at again a while later. The revisions are the progress
// marks, by list.
//
// The registry may show a list only a while after the store first read it (an account that comes
// up late). The lists count as settled once a reading of the registry, taken a settle time after
// that first read with the registry quiet for a while, shows none it cannot read.
//
// What the database cannot keep: empty notes are stored as none; lists can be made only on this
// computer; lists the database will not rename or remove (the built-in one) refuse it; a crash
// between batches of one commit can leave part of it written; a list removed with others cannot
// come back when a later removal fails; the modification date is the database's own.
class EdsReminderStore final : public InMemoryReminderStore, private EdsDatabase::Listener {
    Q_OBJECT
public:
    explicit EdsReminderStore(Clock &clock, QObject *parent = nullptr);
    ~EdsReminderStore() override;

    // Whether the session bus offers the task database's registry, running or to be started.
    static bool registryAvailable();

    // Lets go of the database while the event loop still runs, without waiting for it: a commit
    // under way fails and keeps its writes staged. Every later call fails as Unreadable. Done on
    // its own when the application is about to quit.
    void close();
    void abandonDatabaseCalls() override;

    // How long after the first read of the database a reading of the registry settles the lists,
    // and how long the registry must have held still before it does.
    static constexpr std::chrono::milliseconds kListsSettleTime {20'000};
    static constexpr std::chrono::milliseconds kListsQuietTime {5'000};
    // Taken at the first read of the database.
    void setListsSettleTimes(std::chrono::milliseconds settle, std::chrono::milliseconds quiet)
    {
        m_listsSettleTime = settle;
        m_listsQuietTime = quiet;
    }
    // How long after this store moved a to-do another list that takes it counts as a second move
    // made at the same time, not as a copy.
    static constexpr std::chrono::milliseconds kMoveOverlap {10'000};
    // How long a call waits for the database before it fails; taken when the database is next
    // read afresh.
    void setCallDeadline(std::chrono::milliseconds deadline) { m_callDeadline = deadline; }
    // Called with a list's id as a commit is about to read the list a last time and remove it:
    // another app's write at that very moment, for a test to make.
    void setBeforeListRemoval(std::function<void(const QString &)> hook) { m_beforeListRemoval = std::move(hook); }
    // The same once the list has been read a last time, right before it goes.
    void setAfterLastReadBeforeRemoval(std::function<void(const QString &)> hook)
    {
        m_afterLastReadBeforeRemoval = std::move(hook);
    }
    // How long the news of a list this store removed is listened to (EdsRemovalEvidence::kNewsWait).
    void setRemovalNewsWait(std::chrono::milliseconds wait) { m_removals.setNewsWait(wait); }
    // The same right after the list went.
    void setAfterListRemoval(std::function<void(const QString &)> hook) { m_afterListRemoval = std::move(hook); }
    // Holds back the news of list `listId` until news of list `until` has been taken: the database
    // sends the news of two lists in either order, and a test orders them.
    void holdBackNews(const QString &listId, const QString &until) { m_heldBack[listId].until = until; }
    // Called as news waiting to be taken is about to be, so that a test can stop the database
    // at that moment.
    void setBeforeTakingNews(std::function<void()> hook) { m_beforeTakingNews = std::move(hook); }
    // Called with a list's id, on the thread that commits, once a batch went into the list and
    // before its revision is read: the database's death at that moment, for a test to make.
    void setAfterBatch(std::function<void(const QString &)> hook) { m_afterBatch = std::move(hook); }

    Reminder saveReminder(Reminder reminder, bool commit = true) override;
    void removeReminder(const QString &id, bool commit = true) override;
    ReminderList saveList(ReminderList list, bool commit = true) override;
    void removeList(const QString &id, bool commit = true) override;
    bool canRemoveList(const QString &id) const override;
    QString databaseIdentity() const override;
    // Each list's revision as last read, and those it bore before.
    QHash<QString, QString> progressMarks() const override { return m_revisions; }
    QHash<QString, QStringList> earlierProgressMarks() const override { return m_earlierRevisions; }
    PartSince partSince(const QString &part, const QStringList &seen) const override;
    bool listsSettled() const override { return m_listsSettled; }
    void commit() override;
    void reset() override;

protected:
    void ensureLoaded() override;
    void persist(const State &state) override;
    bool canWriteInto(const QString &listId) const override;
    // The batches go to the database on a worker thread, so that one that never answers holds
    // the window only as long as nothing else needs it; what it holds afterwards is taken on
    // the main thread.
    std::optional<BackgroundPersist> persistInBackground(const State &state) override;

private:
    // The to-do as the database last held it, and the list it lives in.
    struct Entry {
        QString listId;
        ICalComponentPtr todo;
    };
    using Positions = QHash<QString, qsizetype>;
    // A write into the list a to-do was read in, patched in place or removed: what the to-do held
    // before the first such write of a while, and after the latest (none once removed; then what it
    // held does not matter).
    struct Written {
        QString listId;
        Reminder before;
        std::optional<Reminder> after;
        QDeadlineTimer until;
    };
    // One list's to-dos to write, each with its id.
    struct Batch {
        std::vector<std::pair<QString, ICalComponentPtr>> creates;
        std::vector<std::pair<QString, ICalComponentPtr>> modifies;
        QStringList removes;
    };
    // What a commit sends, worked out from the state and what the database held.
    struct Plan {
        std::vector<ReminderList> createdLists;
        // With the title each had.
        std::vector<std::pair<ReminderList, QString>> renamedLists;
        QStringList removedLists;
        // The lists in the state's order, then those going away.
        QStringList order;
        std::map<QString, Batch> batches;
        // Changes the database cannot take now (their list is switched off).
        QSet<QString> refused;
        // Reminders whose to-dos the database refused while it took the rest; they stay as they
        // were last committed.
        QSet<QString> rejected;
        // To-dos moved to another list (or tried to be); with any, removes wait for every create.
        QSet<QString> moved;
        // The reminders saved or removed since the last commit, as the plan took them.
        QSet<QString> touched;
        // The to-dos patched or removed where they were read; another app may move one meanwhile.
        QHash<QString, Written> written;
        // Those of them gone from their list when patched and held in another one: moved by another
        // app, which creates a to-do in its new list before it removes it from the old one.
        QSet<QString> movedAway;
        // The revision of each list written, read once the writes are through, and those read
        // after each batch on the way.
        QHash<QString, QString> revisions;
        QHash<QString, QStringList> passedRevisions;
        // Where the to-dos of a list going away that this store never read go first: the default
        // list, else another list that stays; empty when there is none.
        QString keepUnreadIn;
        // When the first write went: the commit is taken in later, maybe after the death of a
        // backend that took its writes was heard.
        std::chrono::steady_clock::time_point sentAt;
    };

    void todosChanged(const QString &listId, std::vector<ICalComponentPtr> todos) override;
    void todosRemoved(const QString &listId, const QStringList &uids) override;
    void listsChanged() override;
    void listLost(const QString &listId) override;

    // A commit: what to send (reads only), sending it (undoing what went through when a batch
    // fails, then throwing), and taking what the database holds now.
    Plan plan(const State &state) const;
    void execute(Plan &plan);
    // The lists going away, after every other write of the commit.
    void removeListsLast(Plan &plan, std::vector<std::function<void()>> &undo);
    void remember(Plan &plan, const std::vector<ReminderList> &lists);

    void scheduleNews();
    bool hasNews() const;
    // Brings the memory in line with what the database reported since the last time.
    void applyNews();
    // Follows the registry's lists; those switched on again are opened and go into `reopened`.
    // A list it cannot read yet is left out, and tried again with the next reading.
    bool followLists(State &state, QSet<QString> &reopened);
    // Reads the given to-dos of a list (all of them when there are many) and takes what changed.
    void verify(
        State &state, Positions &positions, const QString &listId, QSet<QString> uids, bool &visible, bool &datesOnly);
    // When the to-do of `uid` went away, takes its copy in another list, if there is one.
    bool takeCopy(State &state, Positions &positions, const QString &uid);
    // The to-do of `uid`, last read as `lastRead`, is gone from list `from`: the one place that
    // says what became of it (see EdsRemovalEvidence): a copy or another app's move, taken where it
    // is; one a list this store removed took, kept; one the news of such a list may still tell of,
    // held as it was until it does; else deleted by someone.
    // `elsewhere` holds what the other lists hold of the to-dos gone from `from` whose move is likely.
    using Elsewhere = std::unordered_map<QString, Entry>;
    // Whether the store's contents changed (not while the to-do waits for the news of a removed
    // list). `from` is empty for a to-do a removed list's news named while the store held it nowhere.
    bool takeLeft(State &state, Positions &positions, const QString &uid, const QString &from,
        ICalComponentPtr lastRead, Elsewhere &elsewhere);
    // Whether the to-do of `uid`, gone from `from`, was likely moved by another app.
    bool moveLikely(const QString &uid, const QString &from) const;
    // Which of `uids` a list other than `from` holds, and as it holds them: one read a list.
    Elsewhere findElsewhere(const State &state, const QStringList &uids, const QString &from) const;
    // Puts a to-do a removal took, that nobody deleted, back into the list that keeps what a removed
    // list must not take, as the removed list showed it, and takes it. One the database will not
    // take is named by remindersLostByDatabase().
    void keepTakenByRemoval(State &state, Positions &positions, const QString &uid, ICalComponentPtr shownThere);
    // News of a removed list came, or its wait ended: the to-dos that waited for it are judged
    // again, each list they left read once more.
    void rejudgeWaiting();
    void scheduleRemovalNewsEnd();
    void endRemovalNews();
    // Where to-dos that a list going away must not take are kept (the store's one rule), of the
    // lists that `stays`. Empty when there is none.
    QString keepingListOf(const State &state, const std::function<bool(const QString &)> &stays) const;
    // What became of the list since its revision was last read (see the class comment).
    enum class Since {
        Kept,
        WentBack,
        // Its backend died, as this store saw, and it bears a revision never read: another app
        // may have written since, or it lost what this store wrote just before the death.
        Restarted,
        Unknown,
    };
    Since sinceLastRead(const QString &listId) const;
    // Of `lastRead`, those a list that came back as Restarted may have lost: what this store
    // wrote there shortly before it saw the backend die.
    std::vector<std::pair<QString, icalcomponent *>> writtenBeforeTheDeath(
        const QString &listId, std::vector<std::pair<QString, icalcomponent *>> lastRead) const;
    // Takes the list's revision as it is now, when there is one to take.
    void noteRevision(const QString &listId);
    // The list's revision once a batch of a commit went into it; empty when it cannot be read.
    QString revisionAfterBatch(const QString &listId);
    // Takes `revision` as the list's latest; the one it replaces joins the earlier ones.
    void takeRevision(const QString &listId, const QString &revision);
    // Keeps `revision` among the list's earlier ones only.
    void keepEarlierRevision(const QString &listId, const QString &revision);
    // Writes back into a list that went back those of `lastRead` (UID and to-do as last read) it
    // no longer holds, or holds otherwise, as `held` (by UID) tells. Returns those written back,
    // and those it no longer holds that it would not take back.
    struct WrittenBack {
        QSet<QString> back;
        QSet<QString> lost;
    };
    WrittenBack writeBack(const QString &listId, const std::vector<std::pair<QString, icalcomponent *>> &lastRead,
        const std::unordered_map<QString, ICalComponentPtr> &held);
    // The database went away as a whole: what was read of it is kept until it is read again.
    void databaseWentAway();
    // A reading of the registry's lists was taken; `complete` when it left none unread.
    void listsRead(bool complete);
    // A to-do this store moved lately turned up in another list as well: moved there by another
    // app at the same time. One copy stays and the other goes: theirs when it holds anything ours
    // does not (it is never written over), else the later of the two writes.
    void settleMoves(State &state, Positions &positions, const QString &uid, const QString &listId,
        ICalComponentPtr theirs, bool &visible);
    // A to-do this store wrote lately where it read it that another app has moved into another
    // list meanwhile: the user's move stands, and our change (a removal too) goes after it.
    void followMovedWrites(State &state, Positions &positions, bool &visible);
    // Opens and reads the lists and keeps their to-dos; the reminders come list by list, each in
    // the order its to-dos were created.
    std::vector<Reminder> takeLists(const QStringList &listIds);
    State currentState();

    std::unique_ptr<EdsDatabase> m_database;
    std::unordered_map<QString, Entry> m_entries;
    // The other lists holding a to-do under the same UID (another app copied it there).
    std::unordered_map<QString, QSet<QString>> m_copies;
    // The lists as last committed or read, to tell what a commit changes.
    std::vector<ReminderList> m_lists;
    std::optional<QString> m_defaultListId;
    // Reminders saved or removed since the last commit; their final values are in the state.
    QSet<QString> m_touched;
    // Lists switched off: kept as last read, neither followed nor written.
    QSet<QString> m_offLists;
    // Committed changes the database could not take yet (their list is switched off); the state
    // holds them and they are written when it can take them.
    QSet<QString> m_refused;

    // News not yet applied.
    std::vector<std::pair<QString, ICalComponentPtr>> m_incoming;
    QHash<QString, QSet<QString>> m_removedNews;
    QSet<QString> m_lostLists;
    bool m_listsNews = false;
    // Each to-do this store moved lately: when the move was written (by the clock the database
    // stamps its dates with), and until when it may meet another app's move of it.
    struct Move {
        QDateTime at;
        QDeadlineTimer until;
    };
    QHash<QString, Move> m_moved;
    // Each to-do this store patched or removed lately in the list it read it in, until another app
    // could no longer be moving it.
    QHash<QString, Written> m_written;
    std::chrono::milliseconds m_callDeadline = EdsDatabase::kCallDeadline;
    std::function<void(const QString &)> m_beforeListRemoval;
    std::function<void(const QString &)> m_afterLastReadBeforeRemoval;
    std::function<void(const QString &)> m_afterListRemoval;
    struct NewsHeldBack {
        QString until;
        std::vector<ICalComponentPtr> incoming;
        QStringList removed;
    };
    std::unordered_map<QString, NewsHeldBack> m_heldBack;
    bool holdsBack(const QString &listId) const { return m_heldBack.count(listId) != 0; }
    std::function<void()> m_beforeTakingNews;
    std::function<void(const QString &)> m_afterBatch;
    // Each list's revision as last read, and those it bore before (the latest last, a few dozen
    // at most): what a list that went back is told by.
    QHash<QString, QString> m_revisions;
    QHash<QString, QStringList> m_earlierRevisions;
    static constexpr qsizetype kEarlierRevisionsKept = 32;
    // Lists a commit wrote into whose revision could not be read after it (the database died
    // right then): the revision last read is from before those writes, and a list bearing it
    // again lost them.
    QSet<QString> m_unmarkedWrites;
    // The revision that follows the echo of our own write is only a mark: the window waits no
    // longer than this for it, and the one read right after the write stays.
    static constexpr std::chrono::milliseconds kEchoRevisionWait {2'000};
    // Lists whose revision could not be read when to-dos left them: what they lack waits to be
    // looked at again, a while later.
    QSet<QString> m_unsureLists;
    // The to-dos this store wrote lately, each with its list and when (a steady clock, which no
    // setting of the time moves), and when it saw the backend of a list die: a backend that dies
    // before it saved what it took, a list's first writes among them, may come back without it.
    using Steady = std::chrono::steady_clock;
    struct OwnWrite {
        QString listId;
        Steady::time_point at;
    };
    QHash<QString, OwnWrite> m_ownWrites;
    QHash<QString, Steady::time_point> m_deaths;
    // What the lists this store removed lately showed, and the to-dos gone from another list that
    // wait for their news (by the list they left).
    EdsRemovalEvidence m_removals;
    QHash<QString, QString> m_waitingForRemovalNews;
    // News of a removed list named to-dos: those held nowhere wait to be judged.
    bool m_removedListNews = false;
    QTimer m_removalNewsEnd;
    static constexpr std::chrono::seconds kUnsavedWindow {30};
    QTimer m_unsureRetry;
    // To-dos a list that went back lost and would not take back, in the news being applied.
    QSet<QString> m_lostNow;
    // The to-dos as last read before the database went away as a whole, to tell what a list that
    // went back lost once it is read again, and to write that back.
    std::optional<std::unordered_map<QString, Entry>> m_lastReadWhenDatabaseWentAway;
    // Until the lists settle: when the settle time is up, whether a reading of the registry is due
    // to settle them, and when the registry last changed.
    QTimer m_listsSettle;
    std::chrono::milliseconds m_listsSettleTime = kListsSettleTime;
    std::chrono::milliseconds m_listsQuietTime = kListsQuietTime;
    bool m_listsSettling = false;
    bool m_listsSettleDue = false;
    bool m_listsSettled = false;
    QElapsedTimer m_sinceListsChanged;
    QTimer m_settle;
    // Runs the GLib main context where Qt's event loop does not.
    QTimer m_pump;
    bool m_closed = false;
};

} // namespace quorvin

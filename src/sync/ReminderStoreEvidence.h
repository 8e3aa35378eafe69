#pragma once

#include "platform/reminderstore/ReminderStore.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvin {

class ActivityLog;
class CloudSyncState;
class DiagnosticLog;
class UserDefaults;
struct ReminderRefreshEvent;

// What the app knows of the reminder store beyond what it shows now, and the one place that
// answers whether a mapped reminder or list missing from it may be deleted on the service, and
// why not. A deletion on a guess deletes the user's reminders on the phone too, so only evidence
// the store itself gives counts, never a count or a clock:
//
// - A part of the store that went back (the reminders file put back from an older copy, or gone;
//   a task list that lost writes when its database died; another store in place of the one the
//   app synced) lost what it lacks: nobody removed it. Told at a start by the marks the app saw of
//   each part (CloudSyncState keeps the last ones with the mappings, this the earlier ones), while
//   running by the store itself, which names what it lost.
// - A mapped list that leaves together with its account (an online account removed from this
//   computer) is out of reach, as a switched-off list is: it is held, for as long as it takes,
//   across starts. When it shows again (the account added again, the list under the same id or a
//   new one holding its reminders), it joins its service copy. While held, nothing of it is
//   deleted on the service and the service's changes of it wait.
// - A mapped list missing before the store's lists have settled may only be late: it is held
//   until it shows or they have settled.
//
// The owner asks it, and carries out what it says: a refresh's changes of held lists are dropped
// from the journal, a release asks for a pass over the service's full snapshot.
class ReminderStoreEvidence : public QObject {
    Q_OBJECT
public:
    ReminderStoreEvidence(UserDefaults &defaults, ReminderStore &store, CloudSyncState &syncState, DiagnosticLog &log,
        ActivityLog &activityLog, QObject *parent = nullptr);

    // Why a missing reminder or list stays on the service.
    enum class Keep {
        // The store named it lost: the service's copy comes back.
        LostByDatabase,
        // It was in a part of the store that went back: the service's copy comes back.
        PartWentBack,
        // Its list is held: it waits, as it is on the service.
        ListHeld,
    };
    // Nothing: a reminder last in `localListID` (absent: not known) that is gone from the store was
    // deleted, and its deletion may go up.
    std::optional<Keep> whyKeepReminder(const QString &localID, const std::optional<QString> &localListID) const;
    std::optional<Keep> whyKeepList(const QString &localListID) const;
    bool listHeld(const QString &localListID) const { return m_holds.contains(localListID); }
    // The held list a reminder was in when its list left.
    std::optional<QString> heldListOf(const QString &localID) const;
    // The service's changes of a server list whose local list is held wait.
    bool serverListHeld(const std::optional<QString> &serverListID) const;
    QSet<QString> heldLists() const;

    // ---- a start
    // Once the store was first read, before anything is written: the parts that went back since
    // the app last saw them, lists held from an earlier run that show again.
    void takeStart();
    // At the first pass over the full snapshot: mapped lists that the store does not list
    // (`present`: what it listed when last read) are held, where they left with their account or
    // may still show.
    void holdListsMissingAtStart(const QSet<QString> &present);
    // The pass over the full snapshot brought back what the parts gone back lost.
    void forgetPartsGoneBack();

    // ---- while running
    // What the owner does about a refresh or a settle: drop these changes from the journal, and
    // ask for a pass over the full snapshot.
    struct Outcome {
        QSet<QString> reminders;
        QSet<QString> lists;
        bool rebase = false;
    };
    // Mapped lists that leave are held where they leave with their account or before the lists
    // have settled, held ones that show again are released; their changes leave `event`.
    Outcome takeRefresh(ReminderRefreshEvent &event);
    // The store's lists have settled: late lists still missing were removed.
    Outcome takeListsSettled();
    // What the store shows now is seen: its marks and where each list lives. After each pass, and
    // at a start.
    void noteStore();
    // The service deleted a reminder of a held list: the deletion waits until the list shows again.
    void noteDeletionWaiting(const QString &localListID, const QString &localID);
    // The deletions that waited for lists no longer held: what a pass applies here now, and
    // forgets once they are applied.
    QSet<QString> deletionsThatWaited() const;
    void forgetDeletionsThatWaited(const QSet<QString> &localIDs);
    // The service deleted a held list: the app keeps nothing for it, and the list here stays as it
    // is. Should it show again (its account added again), it is a new list.
    void forgetHeldList(const QString &localListID);
    // The cloud-side state was cleared: what was held for it belongs to it.
    void clear();

private:
    enum class Hold { Late, AwayWithAccount };
    // Where a list lived when last seen.
    struct Place {
        QString account;
        QString title;
    };
    bool accountPresent(const QString &account) const;
    // The kind of hold for a mapped list that is missing, if any.
    std::optional<Hold> holdFor(const QString &localListID) const;
    void hold(const QString &localListID, Hold kind, const QSet<QString> &reminders);
    // The held list that a new list holding `reminderIDs` is, told by those of them mapped to its
    // server items: an account added again may bring its lists back under new ids, their
    // reminders under their own.
    std::optional<QString> heldListJoinedBy(const QStringList &reminderIDs) const;
    // Ends the hold of `heldListID`, which shows again as `localListID`.
    void release(const QString &heldListID, const QString &localListID);
    void saveHolds();
    void saveDeletionsWaiting();
    void savePlaces();

    UserDefaults &m_defaults;
    ReminderStore &m_store;
    CloudSyncState &m_syncState;
    DiagnosticLog &m_log;
    ActivityLog &m_activityLog;
    // The parts found gone back at a start ("" for the whole store), kept on disk until the pass
    // that restores what they lost has taken them.
    QSet<QString> m_partsGoneBack;
    // Earlier marks of each part than the last one, the latest last; kept on disk.
    QHash<QString, QStringList> m_earlierMarks;
    // Where each list of the store lives; kept on disk.
    QHash<QString, Place> m_places;
    // Held lists, with the reminders each held when it left; those away with their account are
    // kept on disk.
    struct Held {
        Hold kind = Hold::Late;
        QSet<QString> reminders;
    };
    QHash<QString, Held> m_holds;
    // The local reminders the service deleted while their list was held, by list; kept on disk.
    QHash<QString, QSet<QString>> m_deletionsWaiting;
};

} // namespace quorvin

#pragma once

#include "matching/ReminderPayloadRef.h"
#include "model/ReminderListDirectoryPayload.h"
#include "model/ReminderPayload.h"
#include "sync/CloudEnvelopeApplication.h"
#include "sync/CloudSyncPassPhase.h"
#include "sync/LocalReminderUpsertResult.h"
#include "sync/RemoteRecurringCompletionPair.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace quorvin {

class CloudReminderMatchSession;

// The apply of a sync pass: a pulled answer comes down into the store, each item matched to its
// local reminder, with the echo keys and the activity entry of what it wrote.
class CloudApplyPhase : public CloudSyncPassPhase {
public:
    explicit CloudApplyPhase(CloudSyncPassContext &context)
        : CloudSyncPassPhase(context)
    {
    }

    // The apply, in this order: deletes (reminders, then lists), lists, items. True when it
    // scheduled a follow-up pass for local changes it had to keep. With advancePullCursor the
    // envelope's cursor is saved once what it brought is applied.
    QCoro::Task<bool> applyCloudEnvelope(
        SyncResponseEnvelope envelope, bool advanceLocalPushCursor, bool advancePullCursor = false);
    bool storeHasReminder(const QString &localID) const;
    // The server lists the server changed since the last pull of the previous run, as the first
    // pass after a launch found them: a mapped list not among them that is named otherwise here
    // was renamed here while the app was closed.
    void setServerListsChangedSinceLastRun(std::optional<QSet<QString>> listIDs)
    {
        m_serverListsChangedSinceLastRun = std::move(listIDs);
    }
    // Local lists whose rename here stood against a pulled name: they go up with the next push.
    const QSet<QString> &listsRenamedHere() const { return m_listsRenamedHere; }
    // The completed copies the applies of this pass made for other devices' completion commands.
    const QSet<QString> &completionCopiesMade() const { return m_completionCopiesMade; }
    // What the last apply of the pass wrote as the server holds it: each reminder's content (but
    // for writes that hold more, which a follow-up uploads) and each list's name. The journal
    // shows those writes as changes; as they stand, they are the server's own and nothing to
    // upload.
    bool writtenByLastApply(const ReminderPayload &payload) const
    {
        const auto written = m_lastAppliedContents.constFind(payload.local_id);
        return written != m_lastAppliedContents.cend() && written->isHeldBy(payload);
    }
    bool writtenByLastApply(const ReminderListDirectoryPayload &list) const
    {
        const auto written = m_lastAppliedListNames.constFind(list.list_id);
        return written != m_lastAppliedListNames.cend() && *written == list.list_name;
    }

    // The one reminder with no server item yet that `continues` the completed occurrence
    // `completedLocalID`: of its list and content, due later. None when there is no such completed
    // occurrence, or not exactly one such reminder.
    std::optional<QString> unmappedContinuationOf(
        const QString &completedLocalID, const std::function<bool(const ReminderPayload &)> &continues) const;

private:
    // Another server item the service still has that the reminder `localID` stands for.
    std::optional<QString> otherServerItemOf(const QString &localID, const QString &serverID) const;
    // The series goes on here in the reminder a completion of `completedLocalID` made: the next
    // occurrence, with no server item yet, as long as the completion has not gone up. None when
    // `completedLocalID` is no completed occurrence or no one reminder is such a continuation.
    std::optional<QString> seriesContinuedHereAfter(const QString &completedLocalID) const;
    // Whether a reminder here is the occurrence the completed `item` names, completed too.
    bool completedHere(const ReminderPayload &item, const std::optional<QString> &localListID) const;
    // That other server item, logged, when the pull would give `localID` (not the reminder
    // `mapped` already stands for `serverID`) a second one; none for an occurrence completed on
    // both devices, whose surplus copy is queued for deletion instead.
    std::optional<QString> secondServerItemRefused(
        const QString &serverID, const QString &localID, const std::optional<QString> &mapped, bool completedOnBoth);
    // Whether another server item than `serverID` is mapped to `localID`.
    bool mappedToAnotherServerItem(const QString &localID, const QString &serverID) const;
    static bool isCompletedOneOff(const ReminderPayload &item);
    // A completed one-off arrived for a completed one-off here: both devices completed that
    // occurrence.
    bool completedOnBothDevices(const ReminderPayload &item, const QString &localID) const;
    bool completedOneOffHere(const QString &localID) const;
    // The pull just applied was the one repeated for refused items: it is done with.
    void forgetRepeatedPull();
    // Records what the apply left in a reminder it wrote, as the match session read it back.
    static void noteWritten(CloudEnvelopeApplication &apply, const QString &localID);
    std::shared_ptr<CloudEnvelopeApplication> prepareCloudEnvelopeApplication(SyncResponseEnvelope envelope);
    QCoro::Task<void> applyCloudDeletes(std::shared_ptr<CloudEnvelopeApplication> apply);
    QCoro::Task<void> applyCloudLists(std::shared_ptr<CloudEnvelopeApplication> apply);
    // Before a list the server deleted goes here: its reminders that the deletion did not take
    // move to the default list. False when there is no other list to move them to.
    bool moveOutRemindersTheDeletionDoesNotTake(
        CloudEnvelopeApplication &apply, const QString &localListID, const QString &serverListID);
    QCoro::Task<void> applyCloudItems(std::shared_ptr<CloudEnvelopeApplication> apply);
    QCoro::Task<void> applyCloudItem(std::shared_ptr<CloudEnvelopeApplication> apply, ReminderPayload item);
    // Whether the item names a list this machine does not have and will not make from this
    // envelope: a list gone here (deleted on the phone) that the service still files it under.
    bool inListGoneHere(const CloudEnvelopeApplication &apply, const ReminderPayload &item) const;

    // Recurring completions. The pairing reads the items alone, so a worker may make it.
    static QHash<QString, RemoteRecurringCompletionPair> remoteRecurringCompletionPairs(
        const QList<ReminderPayload> &items);
    // The reminder that holds the completed occurrence, a new one, and the series, which goes on in
    // its own reminder; one and the same when the series had no next occurrence.
    QCoro::Task<std::optional<std::pair<QString, QString>>> applyRemoteRecurringCompletionCommand(ReminderPayload item,
        std::optional<QString> localListID, std::shared_ptr<CloudReminderMatchSession> matchSession);
    // Both devices completed one occurrence and each uploaded its own completed copy; the local
    // copy now stands for both. Queues every copy but the smallest server id for deletion.
    void noteRedundantCompletedCopies(
        const QString &serverID, const QString &localID, const QList<ReminderPayload> &envelopeItems);
    // The local upsert: which local reminder a cloud item is, then the write.
    QCoro::Task<QString> ensureLocalListID(
        ReminderListDirectoryPayload list, std::shared_ptr<CloudEnvelopeApplication> apply);
    // `mapped`: the local id the item's server id is mapped to as the upsert starts.
    QCoro::Task<LocalReminderUpsertResult> upsertLocalReminder(ReminderPayload item, std::optional<QString> mapped,
        std::optional<QString> localListID, std::optional<RemoteRecurringCompletionPair> remoteRecurringCompletion,
        std::shared_ptr<CloudEnvelopeApplication> apply);
    // The local reminder was deleted here and the deletion is not uploaded yet: the server's copy
    // must not bring it back, unless another device edited it after the deletion.
    bool deletedHereBeforeTheCloudEdit(
        const CloudEnvelopeApplication &apply, const QString &localID, const ReminderPayload &item) const;
    // The item was last changed by this machine: the echo of one of its uploads.
    bool isOwnUpload(const ReminderPayload &item) const;
    // The local reminder holds just what the pass's last apply wrote (the server's copy then), and
    // the item is another device's: nothing changed here since, so the item is the newer whatever
    // the dates say. That write is dated when it was made here, which is after an edit the other
    // device made while the pull's answer was on its way.
    bool heldAsTheLastApplyWroteIt(const QString &localID, const ReminderPayload &item) const;
    // The local reminder holds a change not uploaded yet that the server's copy does not carry
    // and that is newer than it: this machine's own upload of an earlier version, or another
    // device's edit made before the local one.
    bool pendingLocalChangeIsNewer(const CloudEnvelopeApplication &apply, const QString &localID,
        const ReminderPayload &item, const std::optional<QString> &localListID) const;
    // When a reminder the apply moved out of a list the service deleted changed last before that
    // move, while it still is as the move left it; none for any other.
    std::optional<QDateTime> changedBeforeKeptFromDeletedList(const QString &localID) const;
    // The local list was renamed here and the rename is not uploaded yet: in the journal since the
    // last upload, or, at the first pass after a launch, not renamed on the server since the last
    // pull while the names differ.
    bool listRenamedHere(
        const CloudEnvelopeApplication &apply, const QString &localListID, const QString &serverListID) const;
    QCoro::Task<void> removeRecurringActiveDuplicates(QString serverID, QString winner, QStringList duplicates,
        QSet<QString> protectedLocalReminderIDs, std::shared_ptr<CloudReminderMatchSession> matchSession);
    // Returns the local id written.
    QCoro::Task<QString> writeLocalReminder(ReminderPayload item, std::optional<QString> target,
        std::optional<QString> localListID, QSet<QString> protectedLocalReminderIDs,
        std::shared_ptr<CloudReminderMatchSession> matchSession);

    // Echo keys of the recurring completions an apply is about to write (commands, completions
    // made on other devices, pairs).
    void rememberCloudRecurringCompletionCommands(const QList<ReminderPayload> &items);
    void rememberRemoteCloudCompletionOrigins(const QList<ReminderPayload> &items);
    void rememberCloudRecurringCompletionPairs(const QHash<QString, RemoteRecurringCompletionPair> &pairs);
    // The pull's activity entry: the journal before the apply against the journal now.
    // Comparing whole stores takes long with many reminders, so it runs away from the main thread;
    // the user's refreshes that arrive meanwhile are logged after it, against its echo keys.
    QCoro::Task<void> appendCloudPullActivityLog(bool fullSnapshot, std::vector<ReminderPayloadRef> beforeItems,
        QList<ReminderListDirectoryPayload> beforeLists, QSet<QString> writtenReminderIDs,
        QSet<QString> writtenListIDs);

    std::optional<QSet<QString>> m_serverListsChangedSinceLastRun;
    QSet<QString> m_listsRenamedHere;
    QSet<QString> m_completionCopiesMade;
    QHash<QString, HeldContent> m_lastAppliedContents;
    QHash<QString, QString> m_lastAppliedListNames;
};

} // namespace quorvin

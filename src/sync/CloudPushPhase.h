#pragma once

#include "matching/CloudRemoteIdentities.h"
#include "matching/HeldContent.h"
#include "model/ReminderListDirectoryPayload.h"
#include "model/ReminderPayload.h"
#include "model/ReminderUpsertMutationPayload.h"
#include "model/ReminderUpsertMutationResponse.h"
#include "sync/CloudSyncPassPhase.h"
#include "sync/LocalRecurringCompletionUploadPair.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>
#include <utility>

namespace quorvin {

// The push of a sync pass: the local changes go up.
class CloudPushPhase : public CloudSyncPassPhase {
public:
    explicit CloudPushPhase(CloudSyncPassContext &context)
        : CloudSyncPassPhase(context)
    {
    }

    // The push, in this order: reminder deletes, list creates and updates, reminder upserts with
    // their completion state, list deletes. The push cursor moves only when all went through. The
    // upserts weigh each reminder against the remote identity cache as it is when the push begins.
    // With `keptEchoes`, the push keeps back the reminders that are only as an earlier apply wrote
    // them (their echoes, by content hash): one whose server item another device deleted since
    // would come back with it on a server where the last edit wins. The pass sends them with
    // pushAppliedEchoes() once its pull is applied, which takes such a deletion here first.
    // `pulled`: the pass's pull, not applied yet; a list deleted here goes as deleteCloudList() says.
    QCoro::Task<void> pushLocalEnvelope(SyncResponseEnvelope envelope,
        QHash<QString, HeldContent> *keptEchoes = nullptr, SyncResponseEnvelope *pulled = nullptr);
    // Those echoes that are still as the apply wrote them.
    QCoro::Task<void> pushAppliedEchoes(QHash<QString, HeldContent> echoes);
    // The completed copies made here for another device's completions that still wait for their
    // upload, each as the store holds it now, but for those made by this pass (`madeNow`): sent
    // after a pull later than the one that brought the completion was applied, so that a deletion
    // of their series on the server right after the completion (which takes them along) is known
    // by then. No other push sends them. The push cursor stays.
    QCoro::Task<void> pushCompletionCopies(QSet<QString> madeNow);
    enum class ListDeletion {
        Deleted,
        // The service no longer had the list.
        AlreadyGone,
        // The list stays on the service with what another device put there, which nothing here
        // could keep: `pulled` brings it back here.
        HeldBack,
    };
    // Deletes a list deleted here on the service, which takes every reminder it holds there along.
    // What the service holds there that this machine never had there, made or moved there on
    // another device since, goes to the default list first, on the service and in `pulled` (the
    // pass's pull, not applied yet), which brings it here: the user deleted the list with the
    // reminders they saw in it. `settled`: the server reminders this pass deleted or sent already.
    // `pulled` is judged as catchUpSincePull() left it.
    // Brings the reminders `pulled` shows in the service's lists `serverListIDs` (deleted here), or
    // the service shows there now, up to what the service holds now: another device may have
    // changed them since the pull, and the moves of deleteCloudList() go over the service's copies.
    // One look for all the lists a pass deletes; no cursor moves: the pass's next pull brings the
    // same changes.
    QCoro::Task<void> catchUpSincePull(SyncResponseEnvelope *pulled, QSet<QString> serverListIDs);
    QCoro::Task<ListDeletion> deleteCloudList(
        QString localListID, QString serverListID, SyncResponseEnvelope *pulled, QSet<QString> settled);

private:
    // Adds the server reminders it deleted to `settled`.
    QCoro::Task<void> pushReminderDeletes(QList<QString> localIDs, QSet<QString> *settled);
    // pushReminderUpserts() against the remote identity cache as it is now, which is saved after.
    QCoro::Task<void> pushUpsertsKeepingIdentities(
        QList<ReminderPayload> items, QHash<QString, HeldContent> applied, QSet<QString> completedCopies = {});
    QCoro::Task<void> pushListUpserts(QList<ReminderListDirectoryPayload> lists);
    // The remote identity cache's tables, as copied at the push's start, with the tables derived
    // from them; the derived ones are built away from the window's thread.
    QCoro::Task<CloudRemoteIdentities> remoteIdentities(
        QHash<QString, QString> sourceIdentityByServerID, QSet<QString> serverIDs);
    // `applied`: the content hashes of the reminders as an apply wrote them (see upsertCloudReminder()).
    // `completedCopies`: reminders that go up as completed copies of a series' occurrence, as
    // those of the local completions among `items` do.
    // Adds the server reminders it sent to `settled`, when given.
    QCoro::Task<void> pushReminderUpserts(QList<ReminderPayload> items, CloudRemoteIdentities remote,
        QHash<QString, HeldContent> applied, QSet<QString> completedCopies = {}, QSet<QString> *settled = nullptr);
    // Sends an upsert to an item the server may have deleted meanwhile: absent when it answers so.
    QCoro::Task<std::optional<ReminderUpsertMutationResponse>> upsertUnlessGone(ReminderUpsertMutationPayload body);
    // Sends one upsert; a target the server no longer has is forgotten and the reminder uploaded as a
    // new item, unless the reminder is only as an apply wrote it (`asApplied`): then nothing is
    // uploaded. Returns the server id that holds it.
    QCoro::Task<std::optional<QString>> upsertCloudReminder(
        ReminderUpsertMutationPayload body, QString localID, HeldContent content, bool asApplied);
    // Sends the upsert of a new item (`body` without a server id), in doubt until its answer is
    // recorded. Returns the server id of the item it made.
    QCoro::Task<QString> createCloudReminder(ReminderUpsertMutationPayload body, QString localID, HeldContent content);
    QCoro::Task<void> pushListDeletes(QList<QString> localIDs, SyncResponseEnvelope *pulled, QSet<QString> settled);

    QHash<QString, LocalRecurringCompletionUploadPair> localRecurringCompletionUploadPairs(
        const QList<ReminderPayload> &items, const CloudRemoteIdentities &remote) const;
};

} // namespace quorvin

#pragma once

#include "matching/CloudRemoteIdentities.h"
#include "model/ReminderListDirectoryPayload.h"
#include "model/ReminderPayload.h"
#include "model/ReminderUpsertMutationPayload.h"
#include "sync/CloudSyncPassPhase.h"
#include "sync/LocalRecurringCompletionUploadPair.h"

#include <QHash>
#include <QList>

#include <optional>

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
    QCoro::Task<void> pushLocalEnvelope(SyncResponseEnvelope envelope);

private:
    QCoro::Task<void> pushReminderDeletes(QList<QString> localIDs);
    QCoro::Task<void> pushListUpserts(QList<ReminderListDirectoryPayload> lists);
    // The server list a create of `list` that got no answer made, found in a pull of what changed
    // since; none when no such create is known or the pull shows none.
    QCoro::Task<std::optional<QString>> listCreatedWithoutAnswer(ReminderListDirectoryPayload list);
    // The remote identity cache's tables, as copied at the push's start, with the tables derived
    // from them; the derived ones are built away from the window's thread.
    QCoro::Task<CloudRemoteIdentities> remoteIdentities(
        QHash<QString, QString> sourceIdentityByServerID, QSet<QString> serverIDs);
    QCoro::Task<void> pushReminderUpserts(QList<ReminderPayload> items, CloudRemoteIdentities remote);
    // Sends one upsert; a target the server no longer has is forgotten and the reminder uploaded as a
    // new item, unless the reminder is only as an apply wrote it (`asApplied`): then nothing is
    // uploaded. Returns the server id that holds it.
    QCoro::Task<std::optional<QString>> upsertCloudReminder(
        ReminderUpsertMutationPayload body, QString localID, DigestText contentHash, bool asApplied);
    QCoro::Task<void> pushListDeletes(QList<QString> localIDs);
    QHash<QString, LocalRecurringCompletionUploadPair> localRecurringCompletionUploadPairs(
        const QList<ReminderPayload> &items) const;
};

} // namespace quorvin

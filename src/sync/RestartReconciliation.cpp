#include "sync/CloudSyncPass.h"

#include "activity/DiagnosticLog.h"
#include "matching/CloudRestartReconciliationPlanner.h"
#include "matching/CloudSyncState.h"
#include "matching/LocalReminderMatchResolver.h"
#include "matching/MatchText.h"
#include "matching/RecurringCompletionPredicates.h"
#include "matching/SyncStateStore.h"
#include "model/DateFormatters.h"
#include "model/SyncError.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/concurrency/Clock.h"
#include "platform/reminderstore/ReminderStore.h"
#include "reminders/ReminderMonitor.h"
#include "reminders/Strings.h"
#include "sync/CloudDeletes.h"
#include "sync/CloudSyncPassOwner.h"
#include "sync/OwnStoreWrites.h"
#include "sync/ReminderStoreEvidence.h"
#include "sync/RemoteRecurringCompletionRules.h"
#include "sync/Strings.h"

#include <algorithm>

namespace quorvin {

void CloudSyncPass::splitRecurringCompletionsMadeWhileClosed(const QList<ReminderPayload> &remoteItems)
{
    // The payload of a completed reminder carries no repeat: the store tells whether it has rules.
    QSet<QString> completedHere;
    for (const auto &item : remoteItems) {
        // The service's series is open, or completed by another device's command that this
        // computer has yet to carry out: either way the completion here is news of this computer's.
        if ((item.is_completed && !RemoteRecurringCompletionRules::isRemoteRecurringCompletionCommand(item))
            || !RecurringCompletionPredicates::remoteReminderHasRecurrence(item)) {
            continue;
        }
        const auto localID = m_syncState.reminderMappingIndex().localID(item.local_id);
        const auto state = localID ? m_reminderMonitor->reminder(*localID) : std::nullopt;
        if (state && state->isCompleted && state->hasRecurrenceRules) {
            completedHere.insert(*localID);
        } else if (state && state->isCompleted) {
            // A completion here split the series just before the app stopped, and the reminder it
            // went on in was completed while closed: that one is an occurrence of the series too.
            if (const auto next = continuationCompletedWhileClosed(*localID)) {
                completedHere.insert(*next);
            }
        }
    }
    if (!completedHere.isEmpty() && m_reminderMonitor->splitRecurringCompletionsMadeWhileClosed(completedHere)) {
        m_log.appendLog(SyncText::logSplitWhileClosedPrefix + QString::number(completedHere.size()));
    }
}

std::optional<QString> CloudSyncPass::continuationCompletedWhileClosed(const QString &completedLocalID) const
{
    return m_apply.unmappedContinuationOf(completedLocalID, [&](const ReminderPayload &next) {
        // A completed reminder's record carries no repeat: the store tells whether it has rules.
        const auto state = m_reminderMonitor->reminder(next.local_id);
        // It went on at the very next occurrence; one due elsewhere is a reminder of its own.
        return next.is_completed && state && state->hasRecurrenceRules
            && m_reminderMonitor->dueAtTheOccurrenceAfter(next.local_id, completedLocalID);
    });
}

void CloudSyncPass::holdListsNotShownYet()
{
    QSet<QString> present;
    for (const auto &list : m_stateStore->listDirectory()) {
        present.insert(list.list_id);
    }
    m_evidence.holdListsMissingAtStart(present);
}

QCoro::Task<void> CloudSyncPass::applyDeletionsThatWaited()
{
    const auto due = m_evidence.deletionsThatWaited();
    if (due.isEmpty()) {
        co_return;
    }
    QStringList here;
    for (const auto &localID : due) {
        if (m_reminderMonitor->reminder(localID)) {
            here.append(localID);
        }
    }
    if (!here.isEmpty()) {
        m_log.appendLog(SyncText::logDeletionsThatWaitedPrefix + QString::number(here.size()));
        OwnStoreWrites ownWrites(m_owner);
        for (const auto &localID : std::as_const(here)) {
            ownWrites.reminderIDs.insert(localID);
            co_await answerOf(m_reminderMonitor->deleteReminder(localID, false));
            ensureCurrent();
        }
        co_await fenced(m_reminderMonitor->refresh(RemindersText::reasonCloudPull));
    }
    m_evidence.forgetDeletionsThatWaited(due);
}

QCoro::Task<QStringList> CloudSyncPass::mappedRemindersMissing()
{
    // A look-up of every mapped reminder in the journal's table: a tenth of a second of the
    // window's at tens of thousands, so a worker makes it, from shared copies of the tables as
    // they are now.
    auto missing = std::make_shared<QStringList>();
    const auto &mapped = m_syncState.reminderMappingIndex().localToServers();
    std::function<void()> find = [missing, mapped, present = m_stateStore->payloadsByLocalID(),
                                     lostByDatabase = m_syncState.remindersLostByDatabase()] {
        for (auto it = mapped.cbegin(); it != mapped.cend(); ++it) {
            // The store said the database lost it (logged when it did); the server's copy restores it.
            if (!present.contains(it.key()) && !lostByDatabase.contains(it.key())) {
                missing->append(it.key());
            }
        }
        std::sort(missing->begin(), missing->end());
    };
    co_await runStoreWide(std::size_t(mapped.size()), std::move(find));
    // One the store holds whose refresh is still to come is not missing.
    missing->removeIf([this](const QString &localID) { return m_store.reminder(localID).has_value(); });
    co_return std::move(*missing);
}

QStringList CloudSyncPass::remindersDeletedWhileClosed(QStringList missing, const QList<ReminderPayload> &snapshot)
{
    if (missing.isEmpty()) {
        return missing;
    }
    // Deleted while the app ran: the journal saw it go, whatever else the database did.
    QSet<QString> seenDeleted;
    if (const auto seen = m_stateStore->journalAnswer(QString::number(m_journalAtLaunch));
        !seen.envelope.full_snapshot) {
        seenDeleted = QSet<QString>(seen.envelope.deleted_ids.cbegin(), seen.envelope.deleted_ids.cend());
    }
    QHash<QString, QString> serverListOf;
    for (const auto &item : snapshot) {
        serverListOf.insert(item.local_id, item.list_id.value_or(QString()));
    }
    // The local list a reminder was in: its server copy's list, else the one it was last pulled in.
    const auto localListOf = [&](const QString &localID) -> std::optional<QString> {
        for (const auto &serverID : m_syncState.reminderMappingIndex().serverIDs(localID)) {
            if (const auto list = serverListOf.constFind(serverID); list != serverListOf.cend()) {
                if (auto local = m_syncState.listMappingIndex().localID(*list)) {
                    return local;
                }
            } else if (auto local = m_syncState.cachedLocalListOf(serverID)) {
                return local;
            }
        }
        return std::nullopt;
    };
    QStringList deleted;
    QList<QString> lost;
    for (const auto &localID : std::as_const(missing)) {
        if (seenDeleted.contains(localID)) {
            deleted.append(localID);
            continue;
        }
        const auto keep = m_evidence.whyKeepReminder(localID, localListOf(localID));
        if (keep == ReminderStoreEvidence::Keep::ListHeld) {
            continue;
        }
        if (keep) {
            lost.append(localID);
            continue;
        }
        deleted.append(localID);
    }
    if (!lost.isEmpty()) {
        m_log.appendLog(SyncText::logLostAppWritesPrefix + QString::number(lost.size()));
        m_syncState.noteRemindersLostByDatabase(lost);
    }
    return deleted;
}

QCoro::Task<CloudSyncPass::Deletions> CloudSyncPass::pushDeletesMadeWhileClosed(
    QStringList deletedWhileClosed, SyncResponseEnvelope *snapshot)
{
    Deletions deleted;
    // A mapped list the store no longer lists was removed here: a list out of reach (switched off)
    // stays listed, one held may still show, and a database gone back as a whole lost it. A
    // removed list took its reminders along, and they go on the server as it does.
    QSet<QString> presentLists;
    for (const auto &list : m_stateStore->listDirectory()) {
        presentLists.insert(list.list_id);
    }
    const auto &mappedLists = m_syncState.listMappingIndex().localToServers();
    QStringList listServerIDs;
    for (auto it = mappedLists.cbegin(); it != mappedLists.cend(); ++it) {
        if (!presentLists.contains(it.key()) && !m_evidence.whyKeepList(it.key()) && !m_store.list(it.key())) {
            listServerIDs.append(QStringList(it.value().cbegin(), it.value().cend()));
        }
    }
    std::sort(listServerIDs.begin(), listServerIDs.end());

    QStringList serverIDs;
    for (const auto &localID : std::as_const(deletedWhileClosed)) {
        const auto servers = m_syncState.reminderMappingIndex().serverIDs(localID);
        serverIDs.append(QStringList(servers.cbegin(), servers.cend()));
    }
    if (serverIDs.isEmpty() && listServerIDs.isEmpty()) {
        co_return deleted;
    }
    if (!serverIDs.isEmpty()) {
        m_log.appendLog(SyncText::logDeletedWhileClosedPrefix + QString::number(serverIDs.size()));
    }
    std::exception_ptr failure;
    try {
        const auto batch = m_syncState.beginCloudMappingMutationBatch();
        for (const auto &serverID : std::as_const(serverIDs)) {
            const auto localID = m_syncState.reminderMappingIndex().localID(serverID).value_or(QString());
            const bool removed = co_await fenced(deleteCloudReminderIfPresent(m_client, serverID));
            if (!removed) {
                m_log.appendLog(SyncText::logDeleteReminderAbsentPrefix + localID + SyncText::fieldServerID + serverID);
            }
            m_syncState.forgetServerReminder(serverID);
            deleted.reminders.insert(serverID);
        }
        co_await m_push.catchUpSincePull(snapshot, QSet<QString>(listServerIDs.cbegin(), listServerIDs.cend()));
        for (const auto &serverID : std::as_const(listServerIDs)) {
            const auto localID = m_syncState.listMappingIndex().localID(serverID).value_or(QString());
            m_log.appendLog(SyncText::logListDeletedWhileClosedPrefix + localID + SyncText::fieldServerID + serverID);
            const auto deletion = co_await m_push.deleteCloudList(localID, serverID, snapshot, deleted.reminders);
            if (deletion == CloudPushPhase::ListDeletion::AlreadyGone) {
                m_log.appendLog(SyncText::logDeleteListAbsentPrefix + localID + SyncText::fieldServerID + serverID);
            }
            // A list the service keeps comes back here from the snapshot, with what it holds: its
            // mapping goes with the local list, and the apply makes and maps a new one.
            m_syncState.removeListMapping(serverID);
            if (deletion != CloudPushPhase::ListDeletion::HeldBack) {
                deleted.lists.insert(serverID);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    saveRemoteIdentitiesThenRethrow(failure);
    co_return deleted;
}

QCoro::Task<std::optional<SyncResponseEnvelope>> CloudSyncPass::cloudRestartReconciliationEnvelope(
    QList<ReminderPayload> remoteItems, bool requiresFullSnapshotUpload)
{
    // A pure look over every local and remote item: for a large store it is made on a worker, from
    // shared copies of the journal's payloads, the pulled items and the mappings.
    // When the apply kept local changes, the reminders that differ from the server's copy are
    // found in the same look.
    auto made = std::make_shared<CloudRestartReconciliationPlan>();
    auto differing = std::make_shared<QSet<QString>>();
    auto local = m_stateStore->snapshotPayloads();
    const std::size_t planned = local.size() + std::size_t(remoteItems.size());
    std::function<void()> planning
        = [made, differing, local = std::move(local), remoteItems,
              mappings = m_syncState.reminderMappingIndex().serverToLocal(),
              reminders = m_syncState.reminderMappingIndex().localToServers(),
              lists = m_syncState.listMappingIndex().serverToLocal(), requiresFullSnapshotUpload] {
              *made = CloudRestartReconciliationPlanner::makePlan(local, remoteItems, mappings);
              if (requiresFullSnapshotUpload) {
                  *differing = localRemindersDifferingFrom(local, remoteItems, reminders, lists);
              }
          };
    co_await runStoreWide(planned, std::move(planning));
    // The caller lets go of its own copy off the main thread too; whichever is the last to go
    // frees a payload of every server item, which must not be this frame as it ends on the main
    // thread.
    releaseOffMainThread(std::exchange(remoteItems, {}));
    const CloudRestartReconciliationPlan plan = std::move(*made);
    m_log.appendLog(SyncText::logRestartPlanPrefix + QString::number(plan.inspectedLocalCount)
        + SyncText::logRestartPlanIdentityLookups + QString::number(plan.identityLookupCount)
        + SyncText::logRestartPlanSemanticLookups + QString::number(plan.semanticLookupCount)
        + SyncText::logRestartPlanMappingRepairs + QString::number(plan.mappingRepairs.size())
        + SyncText::logRestartPlanDuplicates + QString::number(plan.duplicateLocalIDs.size())
        + SyncText::logRestartPlanUploads + QString::number(plan.uploadLocalIDs.size())
        + SyncText::logRestartPlanAmbiguous + QString::number(plan.ambiguousLocalIDs.size()));
    if (!plan.ambiguousLocalIDs.isEmpty()) {
        throw SyncError::invalidRequest(SyncText::restartAmbiguousPrefix
            + QString::number(plan.ambiguousLocalIDs.size()) + SyncText::restartAmbiguousSuffix);
    }

    {
        const auto batch = m_syncState.beginCloudMappingMutationBatch();
        for (const auto &repair : plan.mappingRepairs) {
            m_syncState.setReminderMapping(repair.serverID, repair.localID, false);
        }
    }

    if (!plan.duplicateLocalIDs.isEmpty()) {
        OwnStoreWrites ownWrites(m_owner);
        for (const auto &localID : plan.duplicateLocalIDs) {
            ownWrites.reminderIDs.insert(localID);
            if (!m_reminderMonitor->reminder(localID)) {
                throw SyncError::notFound();
            }
            m_store.removeReminder(localID, true);
        }
        co_await fenced(m_reminderMonitor->refresh(RemindersText::reasonCloudPull));
        m_log.appendLog(SyncText::logRestartDuplicatesRemovedPrefix + QString::number(plan.duplicateLocalIDs.size())
            + SyncText::logRestartDuplicatesRemovedSuffix);
    }

    // What goes up: the reminders made here that the server does not hold, and, when the apply
    // kept local changes, every reminder that differs from the server's copy pulled at the start
    // of the pass. One that is as the server holds it has no change to send: uploading it again
    // would write over, or bring back, what another device changed or deleted since that pull.
    // Then every change journalled since the pass began (or since the last upload of this run),
    // deletions included, and the lists made or renamed here.
    // The payloads are looked at through shared references: only the few uploaded are copied.
    const auto sinceStart = m_stateStore->journalAnswer(localChangesCursor());
    if (sinceStart.envelope.full_snapshot) {
        co_return co_await journalChanges(std::nullopt);
    }
    const auto items = m_stateStore->snapshotPayloads();
    const auto lists = m_stateStore->listDirectory();
    QSet<QString> uploads(plan.uploadLocalIDs.cbegin(), plan.uploadLocalIDs.cend());
    // A reminder the apply wrote differs from the copy pulled before it only by the server's own
    // change since: nothing of this machine's.
    for (const auto &item : items) {
        if (differing->contains(item->local_id) && !m_apply.writtenByLastApply(*item)) {
            uploads.insert(item->local_id);
        }
    }
    // The restart apply's own writes are in the journal too; as it wrote them they are the
    // server's, and sent back they would write over, or bring back, what another device changed
    // or deleted since.
    for (const auto &item : sinceStart.items) {
        if (!m_apply.writtenByLastApply(*item)) {
            uploads.insert(item->local_id);
        }
    }
    QSet<QString> listIDs = m_apply.listsRenamedHere();
    for (const auto &list : lists) {
        if (!m_syncState.listMappingIndex().containsLocalID(list.list_id)) {
            listIDs.insert(list.list_id);
        }
    }
    for (const auto &list : sinceStart.envelope.lists) {
        if (!m_apply.writtenByLastApply(list)) {
            listIDs.insert(list.list_id);
        }
    }
    if (uploads.isEmpty() && listIDs.isEmpty() && !sinceStart.holdsChanges()) {
        m_syncState.saveCloudPushCursor(QString::number(m_stateStore->currentSequence()));
        co_return std::nullopt;
    }
    // A mapped list of an upload is on the server already; sending it again for nothing could
    // only bring it back when another device deleted it meanwhile.
    SyncResponseEnvelope envelope;
    for (const auto &item : items) {
        if (uploads.contains(item->local_id)) {
            envelope.items.append(*item);
        }
    }
    for (const auto &list : lists) {
        if (listIDs.contains(list.list_id)) {
            envelope.lists.append(list);
        }
    }
    envelope.deleted_ids = sinceStart.envelope.deleted_ids;
    envelope.deleted_list_ids = sinceStart.envelope.deleted_list_ids;
    envelope.next_cursor = QString::number(m_stateStore->currentSequence());
    envelope.generated_at = DateFormatters::fractionalISO8601(m_clock.now());
    envelope.full_snapshot = false;
    co_return envelope;
}

QSet<QString> CloudSyncPass::localRemindersDifferingFrom(const std::vector<ReminderPayloadRef> &local,
    const QList<ReminderPayload> &remoteItems,
    const QHash<QString, CloudIDMappingIndex::ServerIDSet> &reminderServerIDs,
    const QHash<QString, QString> &listLocalIDs)
{
    QHash<QString, const ReminderPayload *> remoteByServerID;
    remoteByServerID.reserve(remoteItems.size());
    for (const auto &item : remoteItems) {
        remoteByServerID.insert(item.local_id, &item);
    }
    QSet<QString> differing;
    for (const auto &payload : local) {
        const ReminderPayload *remote = nullptr;
        for (const auto &serverID : reminderServerIDs.value(payload->local_id)) {
            if ((remote = remoteByServerID.value(serverID))) {
                break;
            }
        }
        if (!remote) {
            differing.insert(payload->local_id);
            continue;
        }
        std::optional<QString> localListID;
        if (const auto list = remote->list_id ? listLocalIDs.constFind(*remote->list_id) : listLocalIDs.cend();
            list != listLocalIDs.cend()) {
            localListID = *list;
        }
        if (!LocalReminderMatchResolver::stableReminderPayload(*payload, *remote, localListID)) {
            differing.insert(payload->local_id);
        }
    }
    return differing;
}

} // namespace quorvin

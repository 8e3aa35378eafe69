#include "sync/CloudPushPhase.h"

#include "activity/ActivityLog.h"
#include "activity/DiagnosticLog.h"
#include "activity/Strings.h"
#include "cloud/CloudHTTPError.h"
#include "cloud/CloudSyncClient.h"
#include "matching/CloudSyncState.h"
#include "matching/CloudUploadTarget.h"
#include "matching/CloudUploadsInDoubt.h"
#include "matching/MatchText.h"
#include "matching/RecurringReminderPairCandidateIndex.h"
#include "matching/SyncStateStore.h"
#include "model/DateFormatters.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/http/TransportError.h"
#include "reminders/ReminderMonitor.h"
#include "reminders/Strings.h"
#include "sync/CloudDeletes.h"
#include "sync/CloudSyncPassOwner.h"
#include "sync/OwnStoreWrites.h"
#include "sync/ReminderStoreEvidence.h"
#include "sync/RemindersKeptFromDeletedList.h"
#include "sync/RemoteRecurringCompletionRules.h"
#include "sync/SettingsWriteError.h"
#include "sync/Strings.h"

namespace quorvin {

namespace {
ListUpdateMutationPayload listUpdateBody(const ReminderListDirectoryPayload &list, const QString &serverID)
{
    ListUpdateMutationPayload body;
    body.list_id = serverID;
    body.list_name = list.list_name;
    body.icon_kind = list.icon_kind;
    body.icon_value = list.icon_value;
    body.theme_color = list.theme_color;
    body.sort_order = list.sort_order;
    body.client_last_modified = list.last_modified;
    body.source = list.source.value_or(RemindersText::source);
    body.source_list_id = list.source_list_id.value_or(list.list_id);
    return body;
}

// Whether a request that failed may still have been carried out: it went out and no answer said
// it was refused.
bool mayHaveBeenStored(const Error &error)
{
    if (const auto *http = dynamic_cast<const CloudHTTPError *>(&error)) {
        return http->status() >= 500;
    }
    if (const auto *transport = dynamic_cast<const TransportError *>(&error)) {
        switch (transport->kind()) {
        case TransportError::Kind::CannotConnect:
        case TransportError::Kind::CannotFindHost:
        case TransportError::Kind::BadURL:
        case TransportError::Kind::SecureConnectionFailed:
            return false;
        default:
            return true;
        }
    }
    return false;
}

ListCreateMutationPayload listCreateBody(const ReminderListDirectoryPayload &list)
{
    ListCreateMutationPayload body;
    body.list_name = list.list_name;
    body.icon_kind = list.icon_kind;
    body.icon_value = list.icon_value;
    body.theme_color = list.theme_color;
    body.sort_order = list.sort_order;
    body.client_last_modified = list.last_modified;
    body.source = list.source.value_or(RemindersText::source);
    body.source_list_id = list.source_list_id.value_or(list.list_id);
    return body;
}
} // namespace

QCoro::Task<CloudRemoteIdentities> CloudPushPhase::remoteIdentities(
    QHash<QString, QString> sourceIdentityByServerID, QSet<QString> serverIDs)
{
    // The worker reads shared copies of the two tables: a change made meanwhile detaches from them.
    auto built = std::make_shared<CloudRemoteIdentities>();
    const auto size = std::size_t(sourceIdentityByServerID.size());
    std::function<void()> build = [built, sources = std::move(sourceIdentityByServerID), ids = std::move(serverIDs)] {
        *built = CloudSyncState::remoteIdentitiesOf(sources, ids);
    };
    co_await runStoreWide(size, std::move(build));
    co_return std::move(*built);
}

QCoro::Task<void> CloudPushPhase::pushLocalEnvelope(
    SyncResponseEnvelope envelope, QHash<QString, HeldContent> *keptEchoes, SyncResponseEnvelope *pulled)
{
    if (keptEchoes && !m_appliedContents.isEmpty()) {
        envelope.items.removeIf([&](const ReminderPayload &item) {
            const auto applied = m_appliedContents.constFind(item.local_id);
            if (applied == m_appliedContents.cend() || !applied->isHeldBy(item)) {
                return false;
            }
            keptEchoes->insert(item.local_id, HeldContent::of(item));
            return true;
        });
    }
    // A list as an apply named it is the service's: a rename the pull wrote goes back as nothing.
    if (!m_appliedListNames.isEmpty()) {
        envelope.lists.removeIf([&](const ReminderListDirectoryPayload &list) {
            const auto applied = m_appliedListNames.constFind(list.list_id);
            return applied != m_appliedListNames.cend() && *applied == list.list_name
                && m_syncState.listMappingIndex().containsLocalID(list.list_id);
        });
    }
    // Those go up with pushCompletionCopies() alone.
    if (const auto &copies = m_syncState.completionCopiesAwaitingUpload(); !copies.isEmpty()) {
        if (const auto held
            = envelope.items.removeIf([&](const ReminderPayload &item) { return copies.contains(item.local_id); });
            held > 0) {
            m_log.appendLog(SyncText::logCompletionCopiesHeldPrefix + QString::number(held));
        }
    }
    // Shared copies of the cache as it is now: the deletes below change it. The tables derived from
    // them cost a table of every server item to build, and only the upserts need them.
    auto sourceIdentities = m_syncState.cachedRemoteSourceIdentityByServerID();
    auto serverIDs = m_syncState.cachedRemoteServerIDs();
    QSet<QString> carried;
    if (!m_localRemindersAwaitingUpload.isEmpty()) {
        for (const auto &item : std::as_const(envelope.items)) {
            carried.insert(item.local_id);
        }
        const auto snapshot = m_stateStore->snapshotPayloads();
        for (const auto &payload : snapshot) {
            if (m_localRemindersAwaitingUpload.contains(payload->local_id) && !carried.contains(payload->local_id)
                && !m_syncState.reminderMappingIndex().containsLocalID(payload->local_id)) {
                envelope.items.append(*payload);
            }
        }
        carried = m_localRemindersAwaitingUpload;
    }
    const QSet<QString> newerHere = m_newerHereThanTheServer;
    if (!newerHere.isEmpty()) {
        QSet<QString> going;
        for (const auto &item : std::as_const(envelope.items)) {
            going.insert(item.local_id);
        }
        const auto payloads = m_stateStore->payloadsByLocalID();
        for (const auto &localID : newerHere) {
            if (const auto payload = payloads.constFind(localID);
                payload != payloads.cend() && !going.contains(localID)) {
                envelope.items.append(**payload);
            }
        }
    }
    // A list the service deleted that the store keeps goes up again, ahead of its reminders, so
    // that none of them names a list the service does not have.
    const QSet<QString> carriedLists = m_localListsAwaitingUpload;
    if (!carriedLists.isEmpty()) {
        QSet<QString> going;
        for (const auto &list : std::as_const(envelope.lists)) {
            going.insert(list.list_id);
        }
        for (const auto &list : m_stateStore->listDirectory()) {
            if (carriedLists.contains(list.list_id) && !going.contains(list.list_id)
                && !m_syncState.listMappingIndex().containsLocalID(list.list_id)) {
                envelope.lists.append(list);
            }
        }
    }
    std::exception_ptr failure;
    try {
        const auto batch = m_syncState.beginCloudMappingMutationBatch();
        QSet<QString> settled;
        co_await pushReminderDeletes(envelope.deleted_ids, &settled);
        co_await pushListUpserts(envelope.lists);
        if (!envelope.items.isEmpty()) {
            auto remote = co_await remoteIdentities(std::move(sourceIdentities), std::move(serverIDs));
            co_await pushReminderUpserts(envelope.items, std::move(remote), m_appliedContents, {}, &settled);
        }
        co_await pushListDeletes(envelope.deleted_list_ids, pulled, std::move(settled));
        // Only a push that went through moves the cursor; a failed one sends the same changes again.
        m_syncState.saveCloudPushCursor(envelope.next_cursor);
        m_localRemindersAwaitingUpload.subtract(carried);
        m_newerHereThanTheServer.subtract(newerHere);
        m_localListsAwaitingUpload.subtract(carriedLists);
        m_appliedContents.clear();
        m_appliedListNames.clear();
        m_adoptedWithoutChange.clear();
        m_uploadedContents.clear();
    } catch (...) {
        failure = std::current_exception();
    }
    // A cleared cache stays cleared: writing it now would mark it as freshly pulled.
    if (m_epoch == m_syncState.syncStateEpoch()) {
        m_syncState.saveRemoteIdentityCache();
    }
    // A push of the whole store holds a copy of every reminder: a tenth of a second of the
    // window's to free at tens of thousands.
    releaseOffMainThread(std::exchange(envelope.items, {}));
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> CloudPushPhase::pushCompletionCopies(QSet<QString> madeNow)
{
    const auto &copies = m_syncState.completionCopiesAwaitingUpload();
    if (copies.isEmpty()) {
        co_return;
    }
    QList<ReminderPayload> items;
    QSet<QString> going;
    const auto payloads = m_stateStore->payloadsByLocalID();
    for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
        const auto payload = payloads.constFind(it.key());
        if (payload != payloads.cend() && !madeNow.contains(it.key())
            && !m_syncState.reminderMappingIndex().containsLocalID(it.key())) {
            items.append(**payload);
            going.insert(it.key());
        }
    }
    if (items.isEmpty()) {
        co_return;
    }
    co_await pushUpsertsKeepingIdentities(std::move(items), m_appliedContents, std::move(going));
}

QCoro::Task<void> CloudPushPhase::pushUpsertsKeepingIdentities(
    QList<ReminderPayload> items, QHash<QString, HeldContent> applied, QSet<QString> completedCopies)
{
    std::exception_ptr failure;
    try {
        const auto batch = m_syncState.beginCloudMappingMutationBatch();
        auto remote = co_await remoteIdentities(
            m_syncState.cachedRemoteSourceIdentityByServerID(), m_syncState.cachedRemoteServerIDs());
        co_await pushReminderUpserts(
            std::move(items), std::move(remote), std::move(applied), std::move(completedCopies));
    } catch (...) {
        failure = std::current_exception();
    }
    saveRemoteIdentitiesThenRethrow(failure);
}

QCoro::Task<void> CloudPushPhase::pushAppliedEchoes(QHash<QString, HeldContent> echoes)
{
    QList<ReminderPayload> items;
    const auto payloads = m_stateStore->payloadsByLocalID();
    for (auto it = echoes.cbegin(); it != echoes.cend(); ++it) {
        // One the apply deleted, wrote anew or that changed here since is no such echo any more:
        // gone, the server's already, or a change of the journal's.
        const auto payload = payloads.constFind(it.key());
        if (payload != payloads.cend() && it.value().isHeldBy(**payload)) {
            items.append(**payload);
        }
    }
    if (items.isEmpty()) {
        co_return;
    }
    co_await pushUpsertsKeepingIdentities(std::move(items), std::move(echoes));
}

QCoro::Task<void> CloudPushPhase::pushReminderDeletes(QList<QString> localIDs, QSet<QString> *settled)
{
    for (const auto &localID : std::as_const(localIDs)) {
        // Its first server item goes with it, and so does every other one that is a completed
        // copy (the phone's copy of an occurrence both devices completed, whose tidy-up has not
        // gone through yet, or this computer's own upload of it): left behind, it would stay on
        // the service for good, known here as a reminder that is gone. Another one that the
        // service holds open under a source identity is a series' item that the reminder's next
        // occurrence takes over when its completion goes up: not this deletion's.
        const auto first = m_syncState.reminderMappingIndex().firstServerID(localID);
        for (const auto &serverID : m_syncState.reminderMappingIndex().serverIDs(localID)) {
            const bool seriesItem = serverID != first
                && m_syncState.cachedRemoteSourceIdentityByServerID().contains(serverID)
                && !m_syncState.cachedRemoteCompletedServerIDs().contains(serverID);
            // Nor when the database lost it, not deleted (a rebase brings the server's copy back),
            // or with a list that is held.
            if (seriesItem || m_evidence.whyKeepReminder(localID, m_syncState.cachedLocalListOf(serverID))) {
                continue;
            }
            const bool deleted = co_await fenced(deleteCloudReminderIfPresent(m_client, serverID));
            if (!deleted) {
                m_log.appendLog(SyncText::logDeleteReminderAbsentPrefix + localID + SyncText::fieldServerID + serverID);
            }
            m_syncState.forgetServerReminder(serverID);
            settled->insert(serverID);
            co_await noteMappingProgress();
        }
    }
}

QCoro::Task<void> CloudPushPhase::pushListUpserts(QList<ReminderListDirectoryPayload> lists)
{
    for (const auto &list : std::as_const(lists)) {
        if (const auto serverID = m_syncState.listMappingIndex().firstServerID(list.list_id)) {
            std::optional<QString> staleReason;
            try {
                co_await answerOf(m_client.updateList(listUpdateBody(list, *serverID)));
            } catch (const Error &error) {
                // Only an answer that the list is gone or refused justifies a new server list; a
                // transient failure must not leave a duplicate list behind on the server.
                if (!CloudHTTPError::hasStatus(error, 404) && !CloudHTTPError::hasStatus(error, 400)
                    && !CloudHTTPError::hasStatus(error, 410)) {
                    throw;
                }
                staleReason = error.description();
            }
            ensureCurrent();
            if (!staleReason) {
                // Sent: what it is named now is this machine's, whatever an apply named it before.
                m_appliedListNames.remove(list.list_id);
                continue;
            }
            m_log.appendLog(SyncText::logListMappingStalePrefix + list.list_id + SyncText::fieldServerID + *serverID
                + SyncText::reasonSeparator + *staleReason);
            m_syncState.removeListMapping(*serverID);
        }
        const auto body = listCreateBody(list);
        // In doubt from before the request goes out until its answer is recorded: the next pull
        // looks for a list it made all the same before this goes up again.
        co_await noteMappingProgress();
        if (!m_uploadsInDoubt.noteListCreate(list.list_id,
                {list.list_name, body.source.value_or(QString()), body.source_list_id.value_or(QString())})) {
            throw SettingsWriteError(*m_uploadsInDoubt.failure());
        }
        std::optional<ListMutationResponse> created;
        try {
            created = co_await answerOf(m_client.createList(body));
        } catch (const Error &error) {
            if (!mayHaveBeenStored(error)) {
                m_uploadsInDoubt.forgetListCreate(list.list_id);
            }
            throw;
        }
        ensureSameState();
        m_syncState.setListMapping(created->list_id, list.list_id, true);
        m_appliedListNames.remove(list.list_id);
        co_await noteMappingProgress();
        m_uploadsInDoubt.forgetListCreate(list.list_id);
        ensureCurrent();
    }
}

QCoro::Task<void> CloudPushPhase::pushReminderUpserts(QList<ReminderPayload> items, CloudRemoteIdentities remote,
    QHash<QString, HeldContent> applied, QSet<QString> completedCopies, QSet<QString> *settled)
{
    const auto pairs = localRecurringCompletionUploadPairs(items, remote);
    for (const auto &pair : pairs) {
        completedCopies.insert(pair.completedLocalID);
    }
    for (const auto &payload : std::as_const(items)) {
        // A reminder a commit that failed was writing, found now, is the pulled item it wrote.
        if (!m_syncState.reminderMappingIndex().containsLocalID(payload.local_id)) {
            if (const auto pulled = m_syncState.interruptedCommitServerID(payload.local_id)) {
                const bool adopted = m_syncState.adoptInterruptedCommitReminder(payload.local_id);
                m_log.appendLog(
                    (adopted ? SyncText::logInterruptedCommitAdoptedPrefix : SyncText::logInterruptedCommitCopyPrefix)
                    + payload.local_id + SyncText::fieldServerID + *pulled);
                if (adopted) {
                    co_await noteMappingProgress();
                }
                continue;
            }
        }
        CloudUploadTarget::Upload upload {payload.local_id, payload.source_item_id,
            m_syncState.reminderMappingIndex().firstServerID(payload.local_id), std::nullopt,
            completedCopies.contains(payload.local_id)};
        const auto pair = pairs.constFind(payload.local_id);
        if (pair != pairs.cend()) {
            upload.recurringCompletionServerID = pair->serverID;
        }
        const auto target
            = CloudUploadTarget::resolve(upload, remote, m_syncState.reminderMappingIndex(), *m_reminderMonitor);
        // As an apply wrote it, or as an answered upload of a push that failed later sent it:
        // nothing of this machine's to send. One whose server item another device deleted since
        // goes nowhere; the pull's deletion takes it here too.
        const auto written = applied.constFind(payload.local_id);
        const auto sent = m_uploadedContents.constFind(payload.local_id);
        const bool asApplied = (written != applied.cend() && written->isHeldBy(payload))
            || (sent != m_uploadedContents.cend() && sent->isHeldBy(payload));
        const bool goneRemotely = target.reason == CloudUploadTarget::Reason::MissingRemotely
            || (target.reason == CloudUploadTarget::Reason::Mapped && remote.serverIDs
                && !remote.serverIDs->contains(*target.serverID));
        if (asApplied && goneRemotely) {
            m_log.appendLog(SyncText::logEchoOfDeletedSkippedPrefix + payload.local_id + SyncText::fieldServerID
                + target.serverID.value_or(target.staleServerID.value_or(QString())));
            continue;
        }
        switch (target.reason) {
        case CloudUploadTarget::Reason::RecurringCompletion:
            m_log.appendLog(SyncText::logLocalCompletionUploadPrefix + pair->serverID + SyncText::fieldOldLocalID
                + pair->completedLocalID + SyncText::fieldNextLocalID + pair->activeLocalID);
            break;
        case CloudUploadTarget::Reason::IdentityMismatch:
            m_log.appendLog(SyncText::logIdentityMismatchPrefix + payload.local_id + SyncText::fieldMappedServerID
                + *target.staleServerID + SyncText::logIdentityMismatchSuffix);
            m_syncState.removeReminderMapping(*target.staleServerID);
            break;
        case CloudUploadTarget::Reason::MissingRemotely:
            m_log.appendLog(SyncText::logIdentityMissingPrefix + payload.local_id + SyncText::fieldMappedServerID
                + *target.staleServerID + SyncText::logIdentityMissingSuffix);
            m_syncState.removeReminderMapping(*target.staleServerID);
            break;
        case CloudUploadTarget::Reason::KnownRemotely:
            if (target.staleServerID) {
                m_log.appendLog(SyncText::logIdentityMismatchPrefix + payload.local_id + SyncText::fieldMappedServerID
                    + *target.staleServerID + SyncText::logIdentityMismatchSuffix);
                m_syncState.removeReminderMapping(*target.staleServerID);
            }
            m_log.appendLog(SyncText::logKnownRemotelyPrefix + payload.local_id + SyncText::fieldServerID
                + *target.serverID + SyncText::logKnownRemotelySuffix);
            break;
        case CloudUploadTarget::Reason::Unmapped:
        case CloudUploadTarget::Reason::Mapped:
        case CloudUploadTarget::Reason::CompletedCopy:
            break;
        }
        const bool completedCopy = target.reason == CloudUploadTarget::Reason::CompletedCopy;

        auto body = ReminderUpsertMutationPayload::fromReminder(payload);
        if (completedCopy) {
            body.source_item_id.reset();
            body.source_external_id.reset();
        }
        body.local_id = target.serverID;
        if (payload.list_id) {
            body.list_id = m_syncState.listMappingIndex().firstServerID(*payload.list_id);
        }
        if (const auto adopted = m_adoptedWithoutChange.constFind(payload.local_id);
            adopted != m_adoptedWithoutChange.cend() && adopted->isHeldBy(payload)) {
            // Found on the server as it went up, before its answer was lost: nothing to send.
            continue;
        }
        const auto uploaded = co_await upsertCloudReminder(body, payload.local_id, HeldContent::of(payload), asApplied);
        if (!uploaded) {
            continue;
        }
        const QString &stored = *uploaded;
        if (settled) {
            settled->insert(stored);
        }
        m_syncState.noteRemoteReminderUpsert(
            stored, completedCopy ? std::nullopt : payload.source_item_id, body.is_completed.value_or(false));
        m_syncState.setReminderMapping(stored, payload.local_id, false);
        m_uploadedContents.insert(payload.local_id, HeldContent::of(payload));
        m_pulledContents.remove(payload.local_id);
        co_await noteMappingProgress();
        m_uploadsInDoubt.forgetReminderUpload(payload.local_id);
        // Recorded: a stop asked for while the answer was on its way ends the push here.
        ensureCurrent();

        CompletionMutationPayload completion;
        completion.local_id = stored;
        completion.is_completed = payload.is_completed;
        completion.completion_date = payload.completion_date;
        completion.client_last_modified = payload.last_modified;
        co_await fenced(m_client.completeReminder(completion));
    }
    releaseOffMainThread(std::move(remote));
    releaseOffMainThread(std::move(items));
}

QCoro::Task<std::optional<ReminderUpsertMutationResponse>> CloudPushPhase::upsertUnlessGone(
    ReminderUpsertMutationPayload body)
{
    try {
        co_return co_await answerOf(m_client.upsertReminder(std::move(body)));
    } catch (const Error &error) {
        if (!CloudHTTPError::hasStatus(error, 404)) {
            throw;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CloudPushPhase::upsertCloudReminder(
    ReminderUpsertMutationPayload body, QString localID, HeldContent content, bool asApplied)
{
    if (!body.local_id) {
        co_return co_await createCloudReminder(std::move(body), std::move(localID), std::move(content));
    }
    auto answer = co_await upsertUnlessGone(body);
    ensureSameState();
    // A server that answers an upload to an item it deleted with a new item (another id) made a new
    // copy: the item this computer had mapped was deleted meanwhile. A reminder that is only as an
    // apply wrote it holds nothing of this computer's: the copy goes again and the deletion is
    // applied here. One changed here since its last sync is an edit against a deletion, which the
    // edit wins: the copy stands for it.
    if (answer && body.local_id && answer->local_id != *body.local_id) {
        if (asApplied) {
            co_await fenced(deleteCloudReminderIfPresent(m_client, answer->local_id));
            answer.reset();
            m_syncState.forgetServerReminder(*body.local_id);
            OwnStoreWrites ownWrites(m_owner);
            ownWrites.reminderIDs.insert(localID);
            co_await fenced(m_reminderMonitor->deleteReminder(localID, false));
            m_log.appendLog(SyncText::logDeletedMeanwhilePrefix + *body.local_id + SyncText::fieldLocalID + localID);
            co_return std::nullopt;
        }
        m_log.appendLog(SyncText::logEditAgainstDeletePrefix + *body.local_id + SyncText::fieldLocalID + localID
            + SyncText::fieldServerID + answer->local_id);
        m_syncState.forgetServerReminder(*body.local_id);
    }
    if (!answer && asApplied) {
        m_log.appendLog(SyncText::logEchoOfDeletedSkippedPrefix + localID + SyncText::fieldServerID + *body.local_id);
        co_return std::nullopt;
    }
    if (!answer) {
        ensureCurrent();
        // The server no longer has that item, and the reminder holds a change made here: forget
        // the item and upload the reminder as a new one, so sync never stalls on a vanished id.
        const auto missing = *body.local_id;
        m_log.appendLog(SyncText::logUpsertTargetMissingPrefix + localID + SyncText::fieldServerID + missing
            + SyncText::logUpsertTargetMissingSuffix);
        m_syncState.forgetServerReminder(missing);
        body.local_id.reset();
        co_return co_await createCloudReminder(std::move(body), std::move(localID), std::move(content));
    }
    co_return answer->local_id;
}

QCoro::Task<QString> CloudPushPhase::createCloudReminder(
    ReminderUpsertMutationPayload body, QString localID, HeldContent content)
{
    // In doubt from before the request goes out until its answer is recorded: a lost answer, a
    // quit or a kill in between leaves the entry, by which the next pull finds the item the server
    // may have made. A mapping dropped for this upload is on the disk first, so that a start never
    // reads the entry against the mapping it replaced.
    co_await noteMappingProgress();
    const auto mapped = m_syncState.reminderMappingIndex().serverIDs(localID);
    const CloudUploadsInDoubt::ReminderUpload upload {body.created_at.value_or(QString()), body.source_item_id,
        body.title, body.notes, body.due_date, body.list_id, std::move(content),
        QStringList(mapped.cbegin(), mapped.cend())};
    if (!m_uploadsInDoubt.noteReminderUpload(localID, upload)) {
        throw SettingsWriteError(*m_uploadsInDoubt.failure());
    }
    std::optional<ReminderUpsertMutationResponse> answer;
    try {
        answer = co_await answerOf(m_client.upsertReminder(body));
    } catch (const Error &error) {
        if (!mayHaveBeenStored(error)) {
            m_uploadsInDoubt.forgetReminderUpload(localID);
        }
        throw;
    }
    // An answer that came is recorded even when a stop was asked for meanwhile: unrecorded, the
    // item it made would go up again as another.
    ensureSameState();
    co_return answer->local_id;
}

QCoro::Task<void> CloudPushPhase::pushListDeletes(
    QList<QString> localIDs, SyncResponseEnvelope *pulled, QSet<QString> settled)
{
    QList<std::pair<QString, QString>> going;
    for (const auto &localID : std::as_const(localIDs)) {
        const auto serverID = m_syncState.listMappingIndex().firstServerID(localID);
        if (serverID && !m_evidence.whyKeepList(localID)) {
            going.append({localID, *serverID});
        }
    }
    if (going.isEmpty()) {
        co_return;
    }
    QSet<QString> serverIDs;
    for (const auto &[localID, serverID] : std::as_const(going)) {
        serverIDs.insert(serverID);
    }
    co_await catchUpSincePull(pulled, serverIDs);
    for (const auto &[localID, serverID] : std::as_const(going)) {
        if (co_await deleteCloudList(localID, serverID, pulled, settled) == ListDeletion::AlreadyGone) {
            m_log.appendLog(SyncText::logDeleteListAbsentPrefix + localID + SyncText::fieldServerID + serverID);
        }
        m_syncState.removeListMapping(serverID);
        co_await noteMappingProgress();
    }
}

QCoro::Task<void> CloudPushPhase::catchUpSincePull(SyncResponseEnvelope *pulled, QSet<QString> serverListIDs)
{
    if (!pulled || serverListIDs.isEmpty()) {
        co_return;
    }
    std::optional<QString> cursor;
    if (!pulled->next_cursor.isEmpty()) {
        cursor = pulled->next_cursor;
    }
    auto since = co_await fenced(m_client.sync(cursor));
    nameItemsByTheirLists(since);
    const QSet<QString> deleted(since.deleted_ids.cbegin(), since.deleted_ids.cend());
    QHash<QString, qsizetype> now;
    for (qsizetype index = 0; index < since.items.size(); ++index) {
        now.insert(since.items.at(index).local_id, index);
    }
    const auto inDeletedList
        = [&](const ReminderPayload &item) { return item.list_id && serverListIDs.contains(*item.list_id); };
    // Moved now, one deleted since would come back on a service that takes an upload to a deleted
    // item as its edit. A snapshot tells a deletion by leaving the item out.
    pulled->items.removeIf([&](const ReminderPayload &item) {
        return inDeletedList(item)
            && (since.full_snapshot ? !now.contains(item.local_id) : deleted.contains(item.local_id));
    });
    QSet<QString> inPulled;
    for (auto &item : pulled->items) {
        inPulled.insert(item.local_id);
        if (const auto newer = now.constFind(item.local_id); newer != now.cend()) {
            const auto &current = since.items.at(*newer);
            if (inDeletedList(item) || inDeletedList(current)) {
                item = current;
            }
        }
    }
    for (const auto &item : std::as_const(since.items)) {
        if (inDeletedList(item) && !inPulled.contains(item.local_id)) {
            pulled->items.append(item);
        }
    }
}

QCoro::Task<CloudPushPhase::ListDeletion> CloudPushPhase::deleteCloudList(
    QString localListID, QString serverListID, SyncResponseEnvelope *pulled, QSet<QString> settled)
{
    // Put there on another device: not pulled before (no local reminder holds it), or held by a
    // local reminder that is elsewhere here. A server reminder mapped to one gone from here went
    // with the list, as the user saw it there. Judged on what the service holds right before
    // the moves, not as the pull found it: what they send goes over the service's copy.
    QList<qsizetype> strays;
    if (pulled) {
        const auto &mappings = m_syncState.reminderMappingIndex();
        for (qsizetype index = 0; index < pulled->items.size(); ++index) {
            const auto &item = pulled->items.at(index);
            if (item.list_id != serverListID || settled.contains(item.local_id)) {
                continue;
            }
            const auto localID = mappings.localID(item.local_id);
            if (!localID || m_store.reminder(*localID)) {
                strays.append(index);
            }
        }
    }
    if (!strays.isEmpty()) {
        const auto &listMappings = m_syncState.listMappingIndex();
        const auto target = m_store.keepingList([&](const ReminderList &list) {
            const auto mapped = listMappings.firstServerID(list.id);
            return list.id != localListID && mapped && *mapped != serverListID;
        });
        // Nowhere to keep them on the service: the list stays there with them and comes back here.
        if (!target) {
            m_log.appendLog(SyncText::logListDeleteHeldBackPrefix + serverListID);
            // A pull names a list only when it changed since the one before: the items name this
            // one as the service does now.
            if (std::none_of(pulled->lists.cbegin(), pulled->lists.cend(),
                    [&](const ReminderListDirectoryPayload &list) { return list.list_id == serverListID; })) {
                ReminderListDirectoryPayload list;
                list.list_id = serverListID;
                list.list_name = pulled->items.at(strays.constFirst()).list_name.value_or(QString());
                pulled->lists.append(list);
            }
            co_return ListDeletion::HeldBack;
        }
        const auto targetServerID = listMappings.firstServerID(target->id);
        RemindersKeptFromDeletedList kept {RemindersKeptFromDeletedList::DeletedOn::ThisMachine,
            pulled->items.at(strays.constFirst()).list_name.value_or(QString()), target->title, {}};
        QSet<QString> gone;
        for (const auto index : std::as_const(strays)) {
            auto &item = pulled->items[index];
            auto body = ReminderUpsertMutationPayload::fromReminder(item);
            body.local_id = item.local_id;
            body.list_id = targetServerID;
            body.list_name = target->title;
            const auto answer = co_await upsertUnlessGone(body);
            ensureCurrent();
            // Deleted on the phone since the pull: the deletion stands, and comes down with the next.
            if (!answer || answer->local_id != item.local_id) {
                if (answer) {
                    co_await fenced(deleteCloudReminderIfPresent(m_client, answer->local_id));
                }
                gone.insert(item.local_id);
                continue;
            }
            item.list_id = targetServerID;
            item.list_name = target->title;
            kept.titles.append(item.title);
            m_log.appendLog(
                SyncText::logListDeleteMovedStrayPrefix + item.local_id + SyncText::fieldListServerID + serverListID);
        }
        pulled->items.removeIf([&](const ReminderPayload &item) { return gone.contains(item.local_id); });
        kept.log(m_activityLog);
    }
    co_return co_await fenced(deleteCloudListIfPresent(m_client, serverListID)) ? ListDeletion::Deleted
                                                                                : ListDeletion::AlreadyGone;
}

QHash<QString, LocalRecurringCompletionUploadPair> CloudPushPhase::localRecurringCompletionUploadPairs(
    const QList<ReminderPayload> &items, const CloudRemoteIdentities &remote) const
{
    QList<ReminderPayload> active;
    QList<ReminderPayload> completed;
    for (const auto &item : items) {
        if (!item.is_completed && !MatchText::normalized(item.repeat_type).isEmpty()
            && !MatchText::trimmed(item.due_date).isEmpty()
            && !m_syncState.reminderMappingIndex().firstServerID(item.local_id)) {
            active.append(item);
        }
        if (RemoteRecurringCompletionRules::isRemoteRecurringCompletedOccurrenceCandidate(item)) {
            completed.append(item);
        }
    }
    QHash<QString, LocalRecurringCompletionUploadPair> result;
    if (active.isEmpty() || completed.isEmpty()) {
        return result;
    }
    const RecurringReminderPairCandidateIndex index(active, completed);
    QSet<QString> usedServerIDs;
    QSet<QString> usedActiveIDs;
    // The series' record is the one the occurrence held while it was open. One the server holds
    // completed is the occurrence's own, gone up since (or found after an answer was lost): the
    // next occurrence written there would leave the series' record behind as a second series.
    // An open record that went up from the occurrence while another reminder here was mapped to
    // it (its answer lost) holds the series all the same.
    const auto &completedRemotely = m_syncState.cachedRemoteCompletedServerIDs();
    const auto &mappings = m_syncState.reminderMappingIndex();
    const auto seriesRecordOf = [&](const QString &copyID) -> std::optional<QString> {
        for (const auto &serverID : mappings.serverIDs(copyID)) {
            if (!completedRemotely.contains(serverID)) {
                return serverID;
            }
        }
        for (const auto &serverID : remote.serverIDsBySourceIdentity.value(copyID)) {
            const auto holder = mappings.localID(serverID);
            const auto held = holder ? m_reminderMonitor->reminder(*holder) : std::nullopt;
            if (!completedRemotely.contains(serverID) && (!holder || (held && held->isCompleted))) {
                return serverID;
            }
        }
        return std::nullopt;
    };
    for (const auto &copy : std::as_const(completed)) {
        const auto serverID = seriesRecordOf(copy.local_id);
        if (!serverID || usedServerIDs.contains(*serverID)) {
            continue;
        }
        const auto copyDue = DateFormatters::parseISO8601(copy.due_date.value_or(QString()));
        for (const auto &candidate : index.activeCandidates(copy)) {
            if (usedActiveIDs.contains(candidate.local_id) || candidate.is_completed
                || MatchText::normalized(candidate.repeat_type).isEmpty()
                || MatchText::trimmed(candidate.due_date).isEmpty() || candidate.has_due_time != copy.has_due_time
                || candidate.due_date == copy.due_date) {
                continue;
            }
            const auto candidateDue = DateFormatters::parseISO8601(candidate.due_date.value_or(QString()));
            if (!copyDue || !candidateDue || !(*copyDue < *candidateDue)) {
                continue;
            }
            if (!RemoteRecurringCompletionRules::sameRecurringCompletionIdentityByListIDAndExactPriority(
                    candidate, copy)) {
                continue;
            }
            result.insert(
                candidate.local_id, LocalRecurringCompletionUploadPair {*serverID, candidate.local_id, copy.local_id});
            usedServerIDs.insert(*serverID);
            usedActiveIDs.insert(candidate.local_id);
            break;
        }
    }
    return result;
}

} // namespace quorvin

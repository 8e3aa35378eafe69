#include "sync/CloudApplyPhase.h"

#include "account/CloudAccount.h"
#include "activity/DiagnosticLog.h"
#include "matching/CloudReminderMatchSession.h"
#include "matching/CloudSyncState.h"
#include "matching/HeldContent.h"
#include "matching/LocalReminderMatchResolver.h"
#include "matching/MatchText.h"
#include "matching/RecurringCompletionPredicates.h"
#include "matching/SyncStateStore.h"
#include "model/DateFormatters.h"
#include "platform/concurrency/Clock.h"
#include "platform/reminderstore/ReminderStore.h"
#include "reminders/ReminderMonitor.h"
#include "reminders/Strings.h"
#include "sync/RemoteRecurringCompletionRules.h"
#include "sync/Strings.h"

namespace quorvin {

namespace {
QString lastModifiedText(const ReminderPayload &item)
{
    return item.last_modified.value_or(SyncText::valueNil);
}
} // namespace

bool CloudApplyPhase::storeHasReminder(const QString &localID) const
{
    return m_reminderMonitor->reminder(localID).has_value();
}

std::optional<QString> CloudApplyPhase::otherServerItemOf(const QString &localID, const QString &serverID) const
{
    for (const auto &other : m_syncState.reminderMappingIndex().serverIDs(localID)) {
        if (other != serverID && m_syncState.cachedRemoteServerIDs().contains(other)) {
            return other;
        }
    }
    return std::nullopt;
}

std::optional<QString> CloudApplyPhase::secondServerItemRefused(
    const QString &serverID, const QString &localID, const std::optional<QString> &mapped, bool completedOnBoth)
{
    if (localID == mapped || completedOnBoth) {
        return std::nullopt;
    }
    auto other = otherServerItemOf(localID, serverID);
    if (other) {
        m_log.appendLog(SyncText::logSecondServerIDRefusedPrefix + serverID + SyncText::fieldLocalID + localID
            + SyncText::fieldMappedServerID + *other);
    }
    return other;
}

std::optional<QString> CloudApplyPhase::seriesContinuedHereAfter(const QString &completedLocalID) const
{
    return unmappedContinuationOf(completedLocalID, [](const ReminderPayload &series) {
        return RemoteRecurringCompletionRules::isRemoteRecurringActiveCandidate(series);
    });
}

std::optional<QString> CloudApplyPhase::unmappedContinuationOf(
    const QString &completedLocalID, const std::function<bool(const ReminderPayload &)> &continues) const
{
    const auto completed = m_reminderMonitor->mapReminder(completedLocalID);
    if (!completed || !RemoteRecurringCompletionRules::isRemoteRecurringCompletedOccurrenceCandidate(*completed)) {
        return std::nullopt;
    }
    const auto completedDue = DateFormatters::parseISO8601(MatchText::trimmed(completed->due_date));
    std::optional<QString> found;
    const auto payloads = m_stateStore->payloadsByLocalID();
    for (auto it = payloads.cbegin(); it != payloads.cend(); ++it) {
        const ReminderPayload &next = **it;
        if (next.has_due_time != completed->has_due_time
            || m_syncState.reminderMappingIndex().containsLocalID(next.local_id)) {
            continue;
        }
        const auto due = DateFormatters::parseISO8601(MatchText::trimmed(next.due_date));
        if (!completedDue || !due || !(*completedDue < *due)
            || !RemoteRecurringCompletionRules::sameRecurringCompletionIdentityByListIDAndExactPriority(
                next, *completed)
            || !continues(next)) {
            continue;
        }
        if (found) {
            return std::nullopt;
        }
        found = next.local_id;
    }
    return found;
}

bool CloudApplyPhase::mappedToAnotherServerItem(const QString &localID, const QString &serverID) const
{
    const auto servers = m_syncState.reminderMappingIndex().serverIDs(localID);
    return std::any_of(
        servers.cbegin(), servers.cend(), [&serverID](const QString &other) { return other != serverID; });
}

bool CloudApplyPhase::isCompletedOneOff(const ReminderPayload &item)
{
    return item.is_completed && !RecurringCompletionPredicates::remoteReminderHasRecurrence(item);
}

bool CloudApplyPhase::completedOnBothDevices(const ReminderPayload &item, const QString &localID) const
{
    return isCompletedOneOff(item) && completedOneOffHere(localID);
}

bool CloudApplyPhase::completedOneOffHere(const QString &localID) const
{
    const auto state = m_reminderMonitor->reminder(localID);
    return state && state->isCompleted && !state->hasRecurrenceRules;
}

QCoro::Task<QString> CloudApplyPhase::ensureLocalListID(
    ReminderListDirectoryPayload list, std::shared_ptr<CloudEnvelopeApplication> apply)
{
    if (const auto it = m_syncState.listMappingIndex().serverToLocal().constFind(list.list_id);
        it != m_syncState.listMappingIndex().serverToLocal().cend()) {
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the map changes across co_await
        const QString mapped = *it;
        // A rename made here and not uploaded yet stands, unless the server renamed the list since
        // the last pull (then the server's name is the later one): it goes up instead.
        const auto local = m_reminderMonitor->eventStore().list(mapped);
        if (local && local->title != list.list_name && listRenamedHere(*apply, mapped, list.list_id)) {
            m_log.appendLog(SyncText::logListRenameKeptPrefix + list.list_id + SyncText::fieldLocalID + mapped);
            m_listsRenamedHere.insert(mapped);
            co_return mapped;
        }
        bool renamed = false;
        try {
            co_await answerOf(m_reminderMonitor->updateList(mapped, list.list_name, false));
            renamed = true;
        } catch (const Error &) {
            // The mapped list is gone or cannot be renamed: find or create it again below.
        }
        ensureCurrent();
        if (renamed) {
            co_return mapped;
        }
        m_syncState.removeListMapping(list.list_id);
    }
    if (MatchText::trimmed(list.source) == RemindersText::source) {
        if (const auto found = m_reminderMonitor->localListID(list.source_list_id)) {
            co_await fenced(m_reminderMonitor->updateList(*found, list.list_name, false));
            m_syncState.setListMapping(list.list_id, *found, true);
            co_return *found;
        }
    }
    const auto created = co_await fenced(m_reminderMonitor->createList(list.list_name, false));
    m_syncState.setListMapping(list.list_id, created.first, true);
    co_return created.first;
}

bool CloudApplyPhase::listRenamedHere(
    const CloudEnvelopeApplication &apply, const QString &localListID, const QString &serverListID) const
{
    if (apply.pendingListIDs.contains(localListID)) {
        return true;
    }
    return m_serverListsChangedSinceLastRun && !m_serverListsChangedSinceLastRun->contains(serverListID);
}

bool CloudApplyPhase::deletedHereBeforeTheCloudEdit(
    const CloudEnvelopeApplication &apply, const QString &localID, const ReminderPayload &item) const
{
    if (storeHasReminder(localID) || m_syncState.remindersLostByDatabase().contains(localID)) {
        return false;
    }
    std::optional<QDateTime> deletedAt;
    if (apply.deletedHereIDs.contains(localID)) {
        deletedAt = m_stateStore->deletedAt(localID, apply.pendingSince);
    } else if (apply.session->payload(localID)) {
        // Gone since the apply read the store, and not by the apply's own hand.
        deletedAt = m_clock.now();
    } else {
        return false;
    }
    const QString editor = MatchText::trimmed(item.last_modified_by_device_id);
    const auto editedAt = DateFormatters::parseISO8601(MatchText::trimmed(item.last_modified));
    if (deletedAt && editedAt && *editedAt > *deletedAt && !editor.isEmpty()
        && editor != m_account.currentCloudDeviceIDForOwnEdits()) {
        m_log.appendLog(SyncText::logEditWinsOverDeletePrefix + item.local_id + SyncText::fieldLocalID + localID);
        return false;
    }
    return true;
}

bool CloudApplyPhase::isOwnUpload(const ReminderPayload &item) const
{
    const QString editor = MatchText::trimmed(item.last_modified_by_device_id);
    return !editor.isEmpty() && editor == m_account.currentCloudDeviceIDForOwnEdits();
}

bool CloudApplyPhase::heldAsTheLastApplyWroteIt(const QString &localID, const ReminderPayload &item) const
{
    if (!m_lastAppliedContents.contains(localID) || isOwnUpload(item)) {
        return false;
    }
    const auto live = m_reminderMonitor->mapReminder(localID);
    return live && writtenByLastApply(*live);
}

bool CloudApplyPhase::pendingLocalChangeIsNewer(const CloudEnvelopeApplication &apply, const QString &localID,
    const ReminderPayload &item, const std::optional<QString> &localListID) const
{
    const auto live = m_reminderMonitor->mapReminder(localID);
    if (!live) {
        return false;
    }
    // The echo of this machine's own upload is older than any change not uploaded yet: one that
    // differs from it was changed here after it went up, also when no journal of this run saw the
    // change (made just before a kill, or while the app was closed).
    const bool ownUpload = isOwnUpload(item);
    // Changed here before the apply and not uploaded, or changed while the apply ran.
    const auto read = apply.session->payload(localID);
    if (!ownUpload && !apply.pendingLocalIDs.contains(localID) && !(read && read->content_hash != live->content_hash)) {
        return false;
    }
    if (LocalReminderMatchResolver::stableReminderPayload(*live, item, localListID)) {
        return false;
    }
    if (ownUpload) {
        return true;
    }
    const auto state = m_reminderMonitor->reminder(localID);
    const auto changedAt = state
        ? changedBeforeKeptFromDeletedList(localID).value_or(state->lastModifiedDate.value_or(QDateTime()))
        : QDateTime();
    const auto cloudModified = DateFormatters::parseISO8601(MatchText::trimmed(item.last_modified));
    return changedAt.isValid() && cloudModified && changedAt > *cloudModified;
}

std::optional<QDateTime> CloudApplyPhase::changedBeforeKeptFromDeletedList(const QString &localID) const
{
    const auto kept = m_keptFromDeletedLists.constFind(localID);
    if (kept == m_keptFromDeletedLists.cend()) {
        return std::nullopt;
    }
    const auto payload = m_reminderMonitor->mapReminder(localID);
    if (!payload || !kept->left.isHeldBy(*payload)) {
        return std::nullopt;
    }
    return kept->changedBefore;
}

QCoro::Task<LocalReminderUpsertResult> CloudApplyPhase::upsertLocalReminder(ReminderPayload item,
    std::optional<QString> mapped, std::optional<QString> localListID,
    std::optional<RemoteRecurringCompletionPair> remoteRecurringCompletion,
    std::shared_ptr<CloudEnvelopeApplication> apply)
{
    auto &monitor = *m_reminderMonitor;
    const LocalReminderMatchResolver resolver(monitor);
    const QString serverID = item.local_id;
    const bool listAsLastSynced = m_syncState.remoteListUnchanged(serverID);
    const auto &protectedLocalReminderIDs = apply->protectedLocalReminderIDs;
    const auto matchSession = apply->session;

    // Deleted here and not uploaded yet: the deletion goes up with the next push.
    if (mapped && deletedHereBeforeTheCloudEdit(*apply, *mapped, item)) {
        m_log.appendLog(SyncText::logSkippedDeletedHerePrefix + serverID + SyncText::fieldLocalID + *mapped);
        co_return LocalReminderUpsertResult {*mapped, true, true};
    }

    // Which local reminder the item is: a match, else the mapped one, else one under the server id.
    std::optional<QString> target;
    auto match = resolver.resolveLocalReminderMatch(item, localListID, *matchSession);
    // A reminder another item of the service holds is that item's: two server items never share
    // one here. But for one occurrence that both devices completed: the apply then queues the
    // surplus copy for deletion. An item whose own reminder is still here (its completed copy of
    // another occurrence, which carries the series' source id) is that reminder's, not a second
    // completion of the match's.
    const bool ownReminderHere = mapped && match && *mapped != match->localID && storeHasReminder(*mapped);
    // The occurrence a completion here moved the series on to, when the service's series is
    // already past it: another device completed that one too. The split is dated when this
    // machine wrote it, not when the user completed, so its date says nothing against the
    // service's.
    bool serviceSeriesFurther = false;
    if (match
        && secondServerItemRefused(
            serverID, match->localID, mapped, !ownReminderHere && completedOnBothDevices(item, match->localID))) {
        match.reset();
    }
    if (match) {
        const QString winner = match->localID;
        const auto &duplicates = match->duplicateLocalIDs;
        if (mapped && *mapped != winner && duplicates.contains(*mapped) && storeHasReminder(*mapped)) {
            m_log.appendLog(SyncText::logDuplicateDetectedPrefix + serverID + SyncText::fieldKept + winner
                + SyncText::fieldDuplicateCopy + *mapped);
        }
        if (RemoteRecurringCompletionRules::isRemoteRecurringActiveCandidate(item) && !duplicates.isEmpty()) {
            co_await removeRecurringActiveDuplicates(
                serverID, winner, duplicates, protectedLocalReminderIDs, matchSession);
        }
        if (!mapped || *mapped != winner) {
            m_log.appendLog(SyncText::logMatchedExistingPrefix + serverID + SyncText::fieldLocalID + winner);
        }
        target = winner;
    } else if (const auto mappedState = mapped ? monitor.reminder(*mapped) : std::nullopt) {
        if (mappedState->isCompleted == item.is_completed) {
            target = mapped;
        } else if (!resolver.reminderHasRecurrence(*mapped)
            && !RecurringCompletionPredicates::remoteReminderHasRecurrence(item)) {
            m_log.appendLog(SyncText::logMappingCompletionChangedPrefix + serverID + SyncText::fieldMappedLocalID
                + *mapped + SyncText::logUpdatingOriginalSuffix);
            target = mapped;
        } else if (const auto continued = RemoteRecurringCompletionRules::isRemoteRecurringActiveCandidate(item)
                ? seriesContinuedHereAfter(*mapped)
                : std::nullopt) {
            // Completed here and not uploaded yet: the series is the occurrence after it, which the
            // item writes on, and the completed copy goes up as an item of its own.
            m_log.appendLog(SyncText::logSeriesContinuedHerePrefix + serverID + SyncText::fieldOldLocalID + *mapped
                + SyncText::fieldNextLocalID + *continued);
            m_syncState.noteCompletionCopy(*mapped, serverID);
            target = continued;
            const auto next = monitor.mapReminder(*continued);
            const auto nextDue = next ? DateFormatters::parseISO8601(MatchText::trimmed(next->due_date)) : std::nullopt;
            const auto serviceDue = DateFormatters::parseISO8601(MatchText::trimmed(item.due_date));
            serviceSeriesFurther = nextDue && serviceDue && *nextDue < *serviceDue;
        } else if (!resolver.reminderHasNewerLocalChanges(*mapped, item, localListID, listAsLastSynced)) {
            m_log.appendLog(SyncText::logMappingCompletionMismatchPrefix + serverID + SyncText::fieldMappedLocalID
                + *mapped + SyncText::logCreatingFreshSuffix);
            m_syncState.removeReminderMapping(serverID);
            m_localRemindersAwaitingUpload.insert(*mapped);
        } else {
            m_log.appendLog(SyncText::logSkippedStaleMappedPrefix + serverID + SyncText::fieldLocalID + *mapped
                + SyncText::fieldRemoteLastModified + lastModifiedText(item));
            co_return LocalReminderUpsertResult {*mapped, true, true};
        }
    } else if (const auto sameIDState = monitor.reminder(serverID)) {
        if (sameIDState->isCompleted == item.is_completed) {
            target = serverID;
        } else if (!resolver.reminderHasRecurrence(serverID)
            && !RecurringCompletionPredicates::remoteReminderHasRecurrence(item)) {
            m_log.appendLog(
                SyncText::logLocalIDCompletionChangedPrefix + serverID + SyncText::logUpdatingOriginalSuffix);
            target = serverID;
        }
    }

    bool needsFollowUp = true;
    if (target) {
        if (!serviceSeriesFurther && !heldAsTheLastApplyWroteIt(*target, item)
            && (pendingLocalChangeIsNewer(*apply, *target, item, localListID)
                || resolver.reminderHasNewerLocalChanges(*target, item, localListID,
                    listAsLastSynced && mapped == target, changedBeforeKeptFromDeletedList(*target)))) {
            m_log.appendLog(SyncText::logSkippedStalePrefix + serverID + SyncText::fieldLocalID + *target
                + SyncText::fieldRemoteLastModified + lastModifiedText(item));
            co_return LocalReminderUpsertResult {*target, true, true};
        }
        needsFollowUp = false;
        if (remoteRecurringCompletion) {
            // The series goes on in its own reminder; the occurrence completed is the new one.
            const auto completed
                = co_await fenced(monitor.applyRemoteRecurringCompletionIfNeeded(remoteRecurringCompletion->activeItem,
                    remoteRecurringCompletion->completedOccurrence, *target, matchSession.get()));
            if (completed) {
                m_log.appendLog(SyncText::logCompletionAppliedPrefix + serverID + SyncText::fieldCompletedServerID
                    + remoteRecurringCompletion->completedOccurrence.local_id + SyncText::fieldOldLocalID + *completed
                    + SyncText::fieldNextLocalID + *target);
                needsFollowUp = true;
            }
        }
    }

    const QString written
        = co_await writeLocalReminder(std::move(item), target, localListID, protectedLocalReminderIDs, matchSession);
    refreshMatchSession(*matchSession, {written}, *m_reminderMonitor);
    co_return LocalReminderUpsertResult {written, needsFollowUp};
}

QCoro::Task<void> CloudApplyPhase::removeRecurringActiveDuplicates(QString serverID, QString winner,
    QStringList duplicates, QSet<QString> protectedLocalReminderIDs,
    std::shared_ptr<CloudReminderMatchSession> matchSession)
{
    for (const auto &duplicate : std::as_const(duplicates)) {
        if (!storeHasReminder(duplicate)) {
            continue;
        }
        // A reminder that another item of this envelope claims, or that another server item is
        // mapped to, is a reminder of its own and not a copy of this one.
        if (protectedLocalReminderIDs.contains(duplicate)) {
            continue;
        }
        if (mappedToAnotherServerItem(duplicate, serverID)) {
            continue;
        }
        co_await fenced(m_reminderMonitor->deleteReminder(duplicate, false));
        matchSession->remove(duplicate);
        m_log.appendLog(SyncText::logActiveDuplicateRemovedPrefix + serverID + SyncText::fieldKept + winner
            + SyncText::fieldRemoved + duplicate);
    }
}

QCoro::Task<QString> CloudApplyPhase::writeLocalReminder(ReminderPayload item, std::optional<QString> target,
    std::optional<QString> localListID, QSet<QString> protectedLocalReminderIDs,
    std::shared_ptr<CloudReminderMatchSession> matchSession)
{
    auto &monitor = *m_reminderMonitor;
    auto mutation = ReminderUpsertMutationPayload::fromReminder(item);
    mutation.local_id = target;
    mutation.list_id = localListID;

    const QString written = co_await fenced(monitor.updateReminderFields(mutation, false, true));

    if (!item.is_completed) {
        if (const auto state = monitor.reminder(written); state && state->isCompleted) {
            co_await fenced(monitor.setReminderCompletion(written, false, std::nullopt, false));
        }
    } else {
        const auto completedAt
            = item.completion_date ? DateFormatters::parseISO8601(*item.completion_date) : std::nullopt;
        co_await fenced(monitor.setReminderCompletion(written, true, completedAt, false));
        if (!RecurringCompletionPredicates::remoteReminderHasRecurrence(item)) {
            // Mapped to another server item: a reminder of its own, not a stale copy. Made before
            // the await: a lambda built inside a co_await expression is destroyed twice by this
            // compiler.
            std::function<bool(const QString &)> standsOnItsOwn
                = [this, serverID = item.local_id](
                      const QString &localID) { return mappedToAnotherServerItem(localID, serverID); };
            const auto removed = co_await fenced(monitor.removeLocalUncompletedDuplicates(
                item, written, protectedLocalReminderIDs, matchSession.get(), std::move(standsOnItsOwn)));
            if (!removed.isEmpty()) {
                m_log.appendLog(SyncText::logCompletedRemovedDuplicatesPrefix + item.local_id + SyncText::fieldRemoved
                    + QString::number(removed.size()));
            }
        }
    }
    co_return written;
}

} // namespace quorvin

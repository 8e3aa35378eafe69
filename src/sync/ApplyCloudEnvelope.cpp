#include "sync/CloudApplyPhase.h"

#include "activity/ActivityLog.h"
#include "activity/DiagnosticLog.h"
#include "activity/Strings.h"
#include "matching/CloudIDMappingIndex.h"
#include "matching/CloudPullUploadCheckpoint.h"
#include "matching/CloudReminderMatchSession.h"
#include "matching/CloudSyncState.h"
#include "matching/MatchText.h"
#include "matching/RecurringCompletionPredicates.h"
#include "matching/SyncStateStore.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/concurrency/Clock.h"
#include "reminders/ReminderMonitor.h"
#include "reminders/Strings.h"
#include "sync/CloudDeletes.h"
#include "sync/CloudSyncPassOwner.h"
#include "sync/ReminderStoreEvidence.h"
#include "sync/RemindersKeptFromDeletedList.h"
#include "sync/RemoteRecurringCompletionRules.h"
#include "sync/SettingsWriteError.h"
#include "sync/Strings.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace quorvin {

namespace {
std::optional<QString> cursorOrNone(const QString &cursor)
{
    if (cursor.isEmpty()) {
        return std::nullopt;
    }
    return cursor;
}

std::optional<QString> mappedLocalID(const CloudIDMappingIndex &index, const std::optional<QString> &serverID)
{
    if (!serverID) {
        return std::nullopt;
    }
    return index.localID(*serverID);
}

// The local reminders the items name as their source or are mapped to: reminders of their own,
// which no other item's clean-up of duplicates may remove. Counts the items with no mapping into
// `unmapped`.
QSet<QString> claimedLocalReminderIDs(
    const QList<ReminderPayload> &items, const QHash<QString, QString> &serverToLocal, qsizetype &unmapped)
{
    QSet<QString> claimed;
    // Grown one item at a time, a set of a whole store's ids is rehashed over and over.
    claimed.reserve(items.size());
    for (const auto &item : items) {
        if (const auto source = MatchText::trimmed(item.source_item_id); !source.isEmpty()) {
            claimed.insert(source);
        }
        if (const auto mapped = serverToLocal.constFind(item.local_id); mapped != serverToLocal.cend()) {
            claimed.insert(*mapped);
        } else {
            ++unmapped;
        }
    }
    return claimed;
}

QStringList sortedUnique(const QList<QString> &ids)
{
    QStringList result(ids.cbegin(), ids.cend());
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}
} // namespace

void CloudApplyPhase::noteWritten(CloudEnvelopeApplication &apply, const QString &localID)
{
    if (const auto written = apply.session->payload(localID)) {
        apply.writtenContents.insert(localID, HeldContent::of(*written));
    }
}

void CloudApplyPhase::forgetRepeatedPull()
{
    if (m_pullRetryCursor && *m_pullRetryCursor == m_lastPullCursor) {
        m_pullRetryCursor.reset();
    }
}

QCoro::Task<bool> CloudApplyPhase::applyCloudEnvelope(
    SyncResponseEnvelope envelope, bool advanceLocalPushCursor, bool advancePullCursor)
{
    // Nothing to write: skip building the match session over the whole local snapshot.
    if (envelope.items.isEmpty() && envelope.deleted_ids.isEmpty() && envelope.deleted_list_ids.isEmpty()
        && envelope.lists.isEmpty()) {
        forgetRepeatedPull();
        co_return false;
    }
    auto batch = m_syncState.beginCloudMappingMutationBatch();
    // A local change whose debounce has not fired yet is invisible to the journal; matching against
    // that stale view would pair a cloud item with a reminder that was just changed here (a series
    // completed on both sides at once ended up open twice). Read the store first.
    co_await fenced(m_reminderMonitor->refresh(RemindersText::reasonCloudPull));
    // What the activity entry compares the apply's outcome with; shared references, so an apply
    // that ends up writing nothing has copied nothing. Sorted on a worker, and read before the
    // checkpoint, which is taken in the same turn.
    const auto beforeItems = co_await fenced(m_stateStore->snapshotPayloadsInBackground());
    // Only the journal's ids and cursor are read, from its answer's shared payloads: an envelope of
    // copies of the whole store before a first upload is megabytes at the apply's peak.
    auto pending = m_stateStore->journalAnswer(cursorOrNone(m_syncState.cloudPushCursor()));
    const CloudPullUploadCheckpoint checkpoint(pending);
    if (const QString localCursor = localChangesCursor(); localCursor != m_syncState.cloudPushCursor()) {
        pending = m_stateStore->journalAnswer(localCursor);
    }
    const auto beforeLists = m_stateStore->listDirectory();
    // One changed since its move out of a deleted list is the user's again.
    m_keptFromDeletedLists.removeIf([&](const auto &kept) { return !changedBeforeKeptFromDeletedList(kept.key()); });
    const auto apply = prepareCloudEnvelopeApplication(std::move(envelope));
    if (!pending.envelope.full_snapshot) {
        for (const auto &item : pending.items) {
            apply->pendingLocalIDs.insert(item->local_id);
        }
        const auto &deleted = pending.envelope.deleted_ids;
        apply->deletedHereIDs = QSet<QString>(deleted.cbegin(), deleted.cend());
        // A list as an apply named it is no rename of this machine's, however long its echo waits.
        for (const auto &list : pending.envelope.lists) {
            if (m_appliedListNames.value(list.list_id) != list.list_name) {
                apply->pendingListIDs.insert(list.list_id);
            }
        }
        apply->pendingSince = SyncStateStore::parseCursor(localChangesCursor()).value_or(0);
    }
    pending = {};
    // Indexing every local reminder, pairing the recurring completions among the items and finding
    // the reminders every item claims are the apply's store-wide steps; for a large store or
    // envelope they are made on a worker thread, from the shared payloads of the snapshot just taken
    // and a shared copy of the mappings. The pairs' echo keys are kept before anything is written.
    std::function<void()> index = [apply, beforeItems, mappings = m_syncState.reminderMappingIndex().serverToLocal()] {
        apply->pairs = remoteRecurringCompletionPairs(apply->envelope.items);
        for (const auto &pair : std::as_const(apply->pairs)) {
            apply->pairCompletedIDs.insert(pair.completedOccurrence.local_id);
        }
        apply->session = std::make_shared<CloudReminderMatchSession>(beforeItems);
        apply->protectedLocalReminderIDs
            = claimedLocalReminderIDs(apply->envelope.items, mappings, apply->unmappedItems);
    };
    co_await runStoreWide(std::max(beforeItems.size(), std::size_t(apply->envelope.items.size())), std::move(index));
    rememberCloudRecurringCompletionPairs(apply->pairs);
    // From the first write to the pull's entry, a refresh that reads the store (however long a
    // write takes) is held and logged after the entry, without what the apply wrote.
    struct OwnWrites {
        CloudSyncPassOwner &service;
        const CloudEnvelopeApplication &apply;
        OwnWrites(CloudSyncPassOwner &owner, const CloudEnvelopeApplication &application)
            : service(owner)
            , apply(application)
        {
            service.beginOwnStoreWrites();
        }
        ~OwnWrites()
        {
            if (apply.movedOutOfDeletedLists.isEmpty()) {
                service.endOwnStoreWrites(
                    {apply.cloudReminderIDs, apply.cloudListIDs, apply.writtenContents, apply.writtenListNames});
                return;
            }
            // A write of the apply after the move holds what it left.
            auto contents = apply.movedOutContents;
            contents.insert(apply.writtenContents);
            service.endOwnStoreWrites({apply.cloudReminderIDs + apply.movedOutOfDeletedLists, apply.cloudListIDs,
                std::move(contents), apply.writtenListNames});
        }
        OwnWrites(const OwnWrites &) = delete;
        OwnWrites &operator=(const OwnWrites &) = delete;
    };
    const OwnWrites ownWrites(m_owner, *apply);

    co_await applyCloudDeletes(apply);
    co_await applyCloudLists(apply);
    std::exception_ptr itemsFailed;
    try {
        co_await applyCloudItems(apply);
    } catch (...) {
        itemsFailed = std::current_exception();
    }
    m_lastAppliedContents = apply->writtenContents;
    m_lastAppliedContents.removeIf(
        [&](const auto &written) { return apply->followUpLocalIDs.contains(written.key()); });
    m_lastAppliedListNames = apply->writtenListNames;
    // Known as the apply's own at once: should the pass end before the echoes are behind the push
    // cursor, the next push must not take them for changes made here, which would send the
    // server's older version back over what another device changed since.
    m_appliedContents.insert(m_lastAppliedContents);
    m_appliedListNames.insert(m_lastAppliedListNames);
    m_pulledContents.insert(m_lastAppliedContents);
    if (itemsFailed) {
        std::rethrow_exception(itemsFailed);
    }

    if (!apply->envelope.items.isEmpty()) {
        const auto &session = *apply->session;
        m_log.appendLog(SyncText::logMatchIndexPrefix + QString::number(session.index().size())
            + SyncText::logMatchIndexCandidates + QString::number(session.index().metrics().returnedCandidateCount)
            + SyncText::logMatchIndexFullComparisons + QString::number(session.fullComparisonCount()));
    }
    // Nothing below reads the pulled items or the match session, which hold a payload of every
    // item and of every local reminder: they go before the refresh maps the whole store again.
    releaseOffMainThread(std::make_pair(std::exchange(apply->envelope.items, {}), std::exchange(apply->session, {})));
    if (!apply->wrote) {
        co_return false;
    }

    co_await fenced(m_reminderMonitor->refresh(RemindersText::reasonCloudPull));
    co_await fenced(appendCloudPullActivityLog(
        apply->envelope.full_snapshot, beforeItems, beforeLists, apply->cloudReminderIDs, apply->cloudListIDs));
    // The entry and the journal's answer below each go over every item the apply wrote; the window
    // gets its turn between the two. A refresh meanwhile is held until the apply's writes end.
    co_await fenced(m_clock.yield());
    const auto observed = co_await fenced(m_stateStore->journalAnswerInBackground(cursorOrNone(checkpoint.cursor())));
    const bool keepsLocalChanges = apply->followUp
        || (advanceLocalPushCursor
            && checkpoint.requiresLocalUpload(observed, apply->cloudReminderIDs, apply->cloudListIDs,
                apply->writtenContents, apply->writtenListNames));
    // Each of these rewrites the whole settings file, megabytes with a large store: the cursors
    // ride in the mappings' fold. The pull cursor is then durable together with the mappings of
    // the items it covers, whose reminders are committed by now, and never before them.
    batch.close([&] {
        if (advanceLocalPushCursor && !keepsLocalChanges) {
            m_syncState.saveCloudPushCursor(observed.envelope.next_cursor);
        }
        if (advancePullCursor && m_epoch == m_syncState.syncStateEpoch()) {
            m_syncState.saveCloudPullCursor(apply->envelope.next_cursor);
        }
    });
    if (!keepsLocalChanges) {
        co_return false;
    }
    m_appliedContents.insert(apply->writtenContents);
    const auto &pushCursor = m_syncState.cloudPushCursor();
    m_log.appendLog(SyncText::logPullPreservedPrefix + (pushCursor.isEmpty() ? SyncText::valueEmpty : pushCursor)
        + SyncText::logPullPreservedSuffix);
    m_owner.scheduleCloudSyncAfterPass(SyncText::triggerPullFollowUp, std::nullopt);
    co_return true;
}

std::shared_ptr<CloudEnvelopeApplication> CloudApplyPhase::prepareCloudEnvelopeApplication(
    SyncResponseEnvelope envelope)
{
    // Its tables and payload copies grow with the store and the envelope; freeing them is left to
    // a worker thread so the window does not wait for it. It holds plain values only.
    std::shared_ptr<CloudEnvelopeApplication> apply(new CloudEnvelopeApplication,
        [](const CloudEnvelopeApplication *done) { startInBackground([done] { delete done; }); });
    apply->envelope = std::move(envelope);
    const auto &items = apply->envelope.items;
    // Before anything is written, so that the local changes these writes cause are known as echoes.
    rememberCloudRecurringCompletionCommands(items);
    rememberRemoteCloudCompletionOrigins(items);
    const auto &deletedIDs = apply->envelope.deleted_ids;
    apply->deletedReminderIDs = QSet<QString>(deletedIDs.cbegin(), deletedIDs.cend());
    const auto &deletedListIDs = apply->envelope.deleted_list_ids;
    apply->deletedListIDs = QSet<QString>(deletedListIDs.cbegin(), deletedListIDs.cend());
    return apply;
}

QCoro::Task<void> CloudApplyPhase::applyCloudDeletes(std::shared_ptr<CloudEnvelopeApplication> apply)
{
    // Reminders first, then lists, each in the order of their server ids. A delete that fails here
    // still drops the mapping: the server item is gone either way. A list the store cannot remove
    // (a database's built-in one) is no failed delete: it stays with its reminders, and goes back
    // on the service with them, as new items of the next push.
    const auto &store = m_reminderMonitor->eventStore();
    QSet<QString> keptLists;
    for (const auto &serverID : apply->envelope.deleted_list_ids) {
        if (const auto localID = m_syncState.listMappingIndex().localID(serverID);
            localID && !store.canRemoveList(*localID)) {
            keptLists.insert(*localID);
        }
    }
    // A copy made here for a completion of a series the server deleted since goes with it: the
    // device that deleted the series never had it. One that went up meanwhile goes on the server
    // too.
    QStringList deletedIDs = apply->envelope.deleted_ids;
    QHash<QString, QString> copiesOfDeleted;
    if (!m_syncState.completionCopiesAwaitingUpload().isEmpty()) {
        const QSet<QString> deleted(deletedIDs.cbegin(), deletedIDs.cend());
        const auto &copies = m_syncState.completionCopiesAwaitingUpload();
        for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
            if (deleted.contains(it.value())) {
                copiesOfDeleted.insert(it.key(), it.value());
            }
        }
    }
    for (auto it = copiesOfDeleted.cbegin(); it != copiesOfDeleted.cend(); ++it) {
        m_syncState.forgetCompletionCopy(it.key());
        for (const auto &uploaded : m_syncState.reminderMappingIndex().serverIDs(it.key())) {
            co_await fenced(deleteCloudReminderIfPresent(m_client, uploaded));
            m_syncState.forgetServerReminder(uploaded);
            deletedIDs.removeAll(uploaded);
        }
        if (!store.reminder(it.key())) {
            continue;
        }
        apply->cloudReminderIDs.insert(it.key());
        try {
            co_await answerOf(m_reminderMonitor->deleteReminder(it.key(), false));
            apply->session->remove(it.key());
            apply->wrote = true;
            m_log.appendLog(
                SyncText::logCompletionCopyDeletedWithSeriesPrefix + it.value() + SyncText::fieldLocalID + it.key());
        } catch (const Error &error) {
            m_log.appendLog(SyncText::logReminderDeleteSkippedPrefix + it.value() + SyncText::reasonSeparator
                + error.description());
        }
        ensureCurrent();
    }
    for (const auto &serverID : sortedUnique(deletedIDs)) {
        const auto localID = m_syncState.reminderMappingIndex().localID(serverID);
        if (!localID) {
            continue;
        }
        const auto reminder = store.reminder(*localID);
        // A reminder of a held list is not here to delete: the deletion waits for the list.
        if (const auto held = reminder ? std::nullopt : m_evidence.heldListOf(*localID)) {
            m_log.appendLog(SyncText::logReminderDeleteSkippedPrefix + serverID + SyncText::reasonSeparator
                + SyncText::reasonListHeld);
            m_evidence.noteDeletionWaiting(*held, *localID);
            m_syncState.removeReminderMapping(serverID);
            continue;
        }
        if (reminder && keptLists.contains(reminder->listId)) {
            m_log.appendLog(SyncText::logReminderDeleteSkippedPrefix + serverID + SyncText::reasonSeparator
                + SyncText::reasonListKeptByStore);
            m_syncState.removeReminderMapping(serverID);
            m_localRemindersAwaitingUpload.insert(*localID);
            continue;
        }
        apply->cloudReminderIDs.insert(*localID);
        std::optional<QString> failure;
        try {
            co_await answerOf(m_reminderMonitor->deleteReminder(*localID, false));
        } catch (const Error &error) {
            failure = error.description();
        }
        ensureCurrent();
        if (failure) {
            m_log.appendLog(SyncText::logReminderDeleteSkippedPrefix + serverID + SyncText::reasonSeparator + *failure);
        } else {
            apply->session->remove(*localID);
            apply->wrote = true;
        }
        m_syncState.removeReminderMapping(serverID);
    }
    for (const auto &serverID : sortedUnique(apply->envelope.deleted_list_ids)) {
        const auto localID = m_syncState.listMappingIndex().localID(serverID);
        if (!localID) {
            continue;
        }
        apply->cloudListIDs.insert(*localID);
        // Out of reach here: nothing of it is touched, and it is linked to nothing any more.
        if (m_evidence.listHeld(*localID)) {
            m_log.appendLog(SyncText::logListDeleteSkippedPrefix + serverID + SyncText::reasonSeparator
                + SyncText::reasonHeldListDeleted);
            m_evidence.forgetHeldList(*localID);
            m_syncState.removeListMapping(serverID);
            continue;
        }
        if (keptLists.contains(*localID)) {
            m_log.appendLog(SyncText::logListDeleteSkippedPrefix + serverID + SyncText::reasonSeparator
                + SyncText::reasonListKeptByStore);
            m_syncState.removeListMapping(serverID);
            m_localListsAwaitingUpload.insert(*localID);
            apply->wrote = true;
            apply->followUp = true;
            continue;
        }
        if (!moveOutRemindersTheDeletionDoesNotTake(*apply, *localID, serverID)) {
            m_log.appendLog(SyncText::logListDeleteSkippedPrefix + serverID + SyncText::reasonSeparator
                + SyncText::reasonListHoldsRemindersNotDeleted);
            m_syncState.removeListMapping(serverID);
            continue;
        }
        std::optional<QString> failure;
        try {
            co_await answerOf(m_reminderMonitor->deleteList(*localID, false));
        } catch (const Error &error) {
            failure = error.description();
        }
        ensureCurrent();
        if (failure) {
            m_log.appendLog(SyncText::logListDeleteSkippedPrefix + serverID + SyncText::reasonSeparator + *failure);
        } else {
            apply->session->removeAll(*localID);
            apply->wrote = true;
        }
        m_syncState.removeListMapping(serverID);
    }
}

bool CloudApplyPhase::moveOutRemindersTheDeletionDoesNotTake(
    CloudEnvelopeApplication &apply, const QString &localListID, const QString &serverListID)
{
    // The server's list delete takes the reminders it held in that list, each named among the
    // envelope's deleted reminders, and the reminder deletes above removed them here. Every other
    // one still here the server did not take: made or moved here and not uploaded yet, or sent up
    // after the server had deleted the list (by this pass, by one that failed before its pull, or
    // with an answer that was lost), so that it still holds it. It goes on living here and there.
    auto &store = m_store;
    const auto &mappings = m_syncState.reminderMappingIndex();
    auto remaining = store.reminders(QStringList {localListID});
    std::vector<Reminder> keptHere;
    for (auto &reminder : remaining) {
        const auto servers = mappings.serverIDs(reminder.id);
        if (std::none_of(servers.cbegin(), servers.cend(),
                [&](const QString &serverID) { return apply.deletedReminderIDs.contains(serverID); })) {
            keptHere.push_back(std::move(reminder));
        }
    }
    if (keptHere.empty()) {
        return true;
    }
    const auto target = store.keepingList([&](const ReminderList &list) { return list.id != localListID; });
    if (!target) {
        return false;
    }
    const auto deletedList = store.list(localListID);
    RemindersKeptFromDeletedList kept {RemindersKeptFromDeletedList::DeletedOn::Service,
        deletedList ? deletedList->title : QString(), target->title, {}};
    for (auto &reminder : keptHere) {
        m_log.appendLog(
            SyncText::logListDeleteKeptReminderPrefix + serverListID + SyncText::fieldLocalID + reminder.id);
        kept.titles.append(reminder.title);
        apply.movedOutOfDeletedLists.insert(reminder.id);
        const auto changedBefore = reminder.lastModifiedDate;
        reminder.listId = target->id;
        const auto moved = store.saveReminder(std::move(reminder), true);
        const auto payload = m_reminderMonitor->mapReminder(moved.id);
        if (payload) {
            apply.movedOutContents.insert(moved.id, HeldContent::of(*payload));
        }
        if (payload && changedBefore) {
            m_keptFromDeletedLists.insert(moved.id, {HeldContent::of(*payload), *changedBefore});
        }
    }
    kept.log(m_activityLog);
    return true;
}

QCoro::Task<void> CloudApplyPhase::applyCloudLists(std::shared_ptr<CloudEnvelopeApplication> apply)
{
    const auto &store = m_reminderMonitor->eventStore();
    // The pull named its items after the lists it carries; a rename here the apply keeps names them
    // here.
    QHash<QString, QString> keptNames;
    for (const auto &list : std::as_const(apply->envelope.lists)) {
        // A held list may still show here as it was: made anew now, it would stand twice.
        if (apply->deletedListIDs.contains(list.list_id) || m_evidence.serverListHeld(list.list_id)) {
            continue;
        }
        // A list's id comes from the store: its mapping can be journalled only after it is made.
        if (!m_syncState.listMappingIndex().localID(list.list_id) && !m_syncState.mappingJournalWritable()) {
            throw SettingsWriteError(*m_syncState.mappingJournalFailure());
        }
        const auto localListID = co_await fenced(ensureLocalListID(list, apply));
        // A list just created or found here is committed already; its mapping follows at once.
        co_await noteMappingProgress();
        apply->cloudListIDs.insert(localListID);
        const auto written = store.list(localListID);
        // A rename made here that the apply kept is no name of the service's.
        if (written && written->title == list.list_name.trimmed()) {
            apply->writtenListNames.insert(localListID, written->title);
        } else if (written) {
            keptNames.insert(list.list_id, written->title);
        }
        apply->wrote = true;
    }
    if (keptNames.isEmpty()) {
        co_return;
    }
    const auto nameHere = [&keptNames](ReminderPayload &item) {
        if (const auto kept = keptNames.constFind(item.list_id.value_or(QString())); kept != keptNames.cend()) {
            item.list_name = *kept;
        }
    };
    for (auto &item : apply->envelope.items) {
        nameHere(item);
    }
    for (auto &pair : apply->pairs) {
        nameHere(pair.activeItem);
        nameHere(pair.completedOccurrence);
    }
}

QCoro::Task<void> CloudApplyPhase::applyCloudItems(std::shared_ptr<CloudEnvelopeApplication> apply)
{
    // The active sides of recurring completion pairs go first.
    const auto &items = apply->envelope.items;
    QList<const ReminderPayload *> ordered;
    ordered.reserve(items.size());
    for (const auto &item : items) {
        if (apply->pairs.contains(item.local_id)) {
            ordered.append(&item);
        }
    }
    for (const auto &item : items) {
        if (!apply->pairs.contains(item.local_id)) {
            ordered.append(&item);
        }
    }
    // A first pull of tens of thousands of items would otherwise stop every time the tables that
    // hold the new reminders double, all of them at the same count: each such stop was a tenth of
    // a second at 50,000.
    static constexpr qsizetype reservedFrom = 1000;
    if (const qsizetype unmapped = apply->unmappedItems; unmapped >= reservedFrom) {
        m_reminderMonitor->reserveReminders(std::size_t(unmapped));
        apply->session->reserve(unmapped);
        m_syncState.reserveReminderMappings(unmapped);
        apply->cloudReminderIDs.reserve(apply->cloudReminderIDs.size() + items.size());
    }

    // The items are written in stretches of at least a second each, the stretch's writes staged
    // in a write group that stays open across the yields and committed together at its end, and
    // the mappings the stretch made saved right after that commit. Rewriting the whole reminders
    // file and the settings every few items made a large pull quadratic; once a second keeps the
    // bytes written within a few times the final files. Mappings are never saved while their
    // reminders are only staged, so a kill at any moment leaves every saved mapping naming a
    // committed reminder, at worst a committed reminder without its mapping, which the restart
    // repairs. A stretch whose writes are dropped (a write or its commit failed, an outside change
    // of the store came between) takes the mappings it made along: a mapping must never name a
    // reminder that was never committed, since at the next start such a reminder counts as deleted
    // here and its server item would be deleted.
    // However the walk ends, by an error or by its frame going away at a quit, an open stretch is
    // dropped together with its mappings.
    struct Stretch {
        CloudSyncState &state;
        std::optional<ReminderMonitor::WriteGroup> group;
        CloudSyncState::MappingCheckpoint checkpoint;
        std::chrono::milliseconds start;
        // How long this stretch runs at least: a second, or many times what the last commit took,
        // so that the files grow by a share of their size between two commits and the bytes
        // written stay within a few times the final files however slowly the items go.
        std::chrono::milliseconds length = minimumCommitStretch;
        void drop()
        {
            if (group) {
                group.reset();
                state.restoreMappingCheckpoint(checkpoint);
            }
        }
        ~Stretch() { drop(); }
    } stretch {m_syncState, std::nullopt, m_syncState.mappingCheckpoint(), m_clock.monotonicNow()};
    // The store's commit and the saving of the stretch's mappings are each a whole-file write, done
    // away from the window's thread, the mappings only once the commit is on the disk. A kill in
    // between leaves committed reminders without their mappings, which the restart repairs.
    std::chrono::milliseconds commitTook {0};
    // Whether there was a stretch to commit; the walk goes on once its commit is durable.
    auto commitStretch = [&]() -> QCoro::Task<bool> {
        stretch.start = m_clock.monotonicNow();
        commitTook = std::chrono::milliseconds {0};
        if (!stretch.group) {
            co_return false;
        }
        if (!m_syncState.journalUncommittedMappings()) {
            throw SettingsWriteError(*m_syncState.mappingJournalFailure());
        }
        co_await fenced(stretch.group->commit());
        stretch.group.reset();
        noteStoreMarks();
        // A reminder the store refused keeps its committed copy and the rest went through. A
        // refused new one does not exist: its mapping goes, and its item comes again with the
        // next pass's pull.
        const auto &store = m_reminderMonitor->eventStore();
        for (const auto &localID : store.refusedByLastCommit()) {
            const auto serverIDs = m_syncState.reminderMappingIndex().serverIDs(localID);
            const bool exists = store.reminder(localID).has_value();
            for (const auto &serverID : serverIDs) {
                apply->refusedServerIDs.insert(serverID);
                m_log.appendLog(SyncText::logReminderRefusedPrefix + serverID + SyncText::fieldLocalID + localID
                    + SyncText::logReminderRefusedSuffix);
                if (!exists) {
                    m_syncState.removeReminderMapping(serverID);
                }
            }
        }
        stretch.checkpoint = m_syncState.mappingCheckpoint();
        commitTook = m_clock.monotonicNow() - stretch.start;
        co_return true;
    };
    auto saveStretchMappings = [&] {
        const auto start = m_clock.monotonicNow();
        saveMappingsNow();
        const auto took = commitTook + (m_clock.monotonicNow() - start);
        stretch.length = std::max(minimumCommitStretch, commitShareOfStretch * took);
        stretch.start = m_clock.monotonicNow();
    };
    std::exception_ptr failure;
    qsizetype held = 0;
    try {
        for (qsizetype position = 0; position < ordered.size(); ++position) {
            // The envelope's items stay put until the apply is over: each is copied once, into the
            // step that writes it.
            const ReminderPayload &item = *ordered.at(position);
            if (apply->deletedReminderIDs.contains(item.local_id)) {
                continue;
            }
            // Its list may still show with the item in it; the pass over the full snapshot that
            // follows then brings what changed meanwhile.
            if (m_evidence.serverListHeld(item.list_id)) {
                ++held;
                continue;
            }
            if (position > 0 && position % itemsBetweenYields == 0) {
                co_await fenced(m_clock.yield());
                if (m_clock.monotonicNow() - stretch.start >= stretch.length && co_await commitStretch()) {
                    saveStretchMappings();
                    co_await fenced(m_clock.yield());
                }
            }
            if (!stretch.group) {
                stretch.group.emplace(m_reminderMonitor->groupWrites());
            }
            apply->wrote = true;
            co_await applyCloudItem(apply, item);
        }
        if (co_await commitStretch()) {
            saveStretchMappings();
        }
    } catch (...) {
        failure = std::current_exception();
        stretch.drop();
    }
    if (held > 0) {
        m_log.appendLog(SyncText::logHeldItemsSkippedPrefix + QString::number(held));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    for (const auto &serverID : std::as_const(apply->followUpServerIDs)) {
        apply->followUp = apply->followUp || !apply->refusedServerIDs.contains(serverID);
    }
    // The pull that brought a refused item is made again by the next pass, not by a follow-up
    // of this one: while the store keeps refusing, that would pull and refuse without end.
    forgetRepeatedPull();
    if (!apply->refusedServerIDs.isEmpty() && !m_pullRetryCursor) {
        m_pullRetryCursor = m_lastPullCursor.isEmpty() ? m_syncState.cloudPullCursor() : m_lastPullCursor;
        if (m_pullRetryCursor->isEmpty()) {
            m_pullRetryCursor.reset();
        }
    }
}

bool CloudApplyPhase::inListGoneHere(const CloudEnvelopeApplication &apply, const ReminderPayload &item) const
{
    const auto serverListID = item.list_id.value_or(QString()).trimmed();
    if (serverListID.isEmpty() || m_syncState.listMappingIndex().localID(serverListID)
        || std::any_of(apply.envelope.lists.cbegin(), apply.envelope.lists.cend(),
            [&](const ReminderListDirectoryPayload &list) { return list.list_id == serverListID; })) {
        return false;
    }
    // Written by name where no mapping says which list it is.
    const auto name = item.list_name.value_or(QString()).trimmed();
    const auto lists = m_reminderMonitor->eventStore().lists();
    return name.isEmpty()
        || std::none_of(lists.cbegin(), lists.cend(), [&](const ReminderList &list) { return list.title == name; });
}

QCoro::Task<void> CloudApplyPhase::applyCloudItem(std::shared_ptr<CloudEnvelopeApplication> apply, ReminderPayload item)
{
    const auto serverID = item.local_id;
    auto localListID = mappedLocalID(m_syncState.listMappingIndex(), item.list_id);
    auto &session = *apply->session;
    // Kept by the service in a list it deleted (this machine's upload of it landed right after the
    // phone's deletion of the list, which this machine has applied): it goes to the list that keeps
    // what a deleted list must not take, here and then on the service, and no pass stops on it.
    std::optional<RemindersKeptFromDeletedList> keptFromGoneList;
    if (!localListID && inListGoneHere(*apply, item)) {
        if (const auto keeping
            = m_reminderMonitor->eventStore().keepingList([](const ReminderList &) { return true; })) {
            localListID = keeping->id;
            keptFromGoneList = RemindersKeptFromDeletedList {RemindersKeptFromDeletedList::DeletedOn::Service,
                item.list_name.value_or(QString()), keeping->title, {item.title}};
            m_log.appendLog(SyncText::logListDeleteKeptReminderPrefix + serverID + SyncText::fieldListServerID
                + item.list_id.value_or(QString()));
        }
    }

    if (RemoteRecurringCompletionRules::isRemoteRecurringCompletionCommand(item)) {
        const auto mapped = m_syncState.reminderMappingIndex().localID(serverID);
        const bool heldHere = mapped && storeHasReminder(*mapped);
        const auto outcome = co_await fenced(applyRemoteRecurringCompletionCommand(item, localListID, apply->session));
        if (outcome) {
            const auto &[completed, result] = *outcome;
            m_syncState.mapCloudReminder(serverID, result, *m_reminderMonitor);
            if (completed != result) {
                m_syncState.noteCompletionCopy(completed, serverID);
                m_completionCopiesMade.insert(completed);
            }
            QStringList touched;
            if (mapped) {
                touched.append(*mapped);
            }
            touched.append(completed);
            touched.append(result);
            refreshMatchSession(session, touched, *m_reminderMonitor);
            for (const auto &localID : {completed, result}) {
                apply->cloudReminderIDs.insert(localID);
                noteWritten(*apply, localID);
            }
        }
        // A command for a series this machine holds nothing of (made and completed on another
        // device between two pulls) had nothing to complete: it is written as the item it is,
        // or it would never show up here. One whose occurrence was completed here too stays with
        // the reminder the series goes on in.
        if (!outcome && heldHere) {
            if (const auto continued = seriesContinuedHereAfter(*mapped)) {
                m_log.appendLog(SyncText::logSeriesContinuedHerePrefix + serverID + SyncText::fieldOldLocalID + *mapped
                    + SyncText::fieldNextLocalID + *continued);
                m_syncState.noteCompletionCopy(*mapped, serverID);
                m_syncState.mapCloudReminder(serverID, *continued, *m_reminderMonitor, mapped);
            } else {
                m_syncState.mapCloudReminder(serverID, *mapped, *m_reminderMonitor, mapped);
                // The series here is past the occurrence the command names, or changed since: as it
                // is here it goes up, and the service's series is open again with it.
                if (const auto state = m_reminderMonitor->reminder(*mapped); state && !state->isCompleted) {
                    m_newerHereThanTheServer.insert(*mapped);
                }
            }
        }
        if (outcome || heldHere) {
            apply->followUpServerIDs.insert(serverID);
            if (outcome) {
                apply->followUpLocalIDs.insert(outcome->first);
                apply->followUpLocalIDs.insert(outcome->second);
            }
            co_return;
        }
    }

    if (apply->pairCompletedIDs.contains(serverID)) {
        const auto dedupe
            = co_await fenced(m_reminderMonitor->removeLocalCompletedOccurrences(item, std::nullopt, true, &session));
        if (dedupe.keptLocalID) {
            const auto &kept = *dedupe.keptLocalID;
            m_syncState.mapCloudReminder(serverID, kept, *m_reminderMonitor);
            noteRedundantCompletedCopies(serverID, kept, apply->envelope.items);
            apply->cloudReminderIDs.insert(kept);
            for (const auto &removed : dedupe.removedLocalIDs) {
                apply->cloudReminderIDs.insert(removed);
            }
            refreshMatchSession(session, {kept}, *m_reminderMonitor);
            noteWritten(*apply, kept);
            if (!dedupe.removedLocalIDs.isEmpty()) {
                m_log.appendLog(SyncText::logCompletedOccurrenceDedupedPrefix + serverID + SyncText::fieldKept + kept
                    + SyncText::fieldRemoved + QString::number(dedupe.removedLocalIDs.size()));
            } else {
                m_log.appendLog(
                    SyncText::logCompletedOccurrenceConsumedPrefix + serverID + SyncText::fieldLocalID + kept);
            }
            co_return;
        }
    }

    std::optional<RemoteRecurringCompletionPair> pair;
    if (const auto it = apply->pairs.constFind(serverID); it != apply->pairs.cend()) {
        pair = *it;
    }
    const auto mappedBefore = m_syncState.reminderMappingIndex().localID(serverID);
    const bool completedOneOff = isCompletedOneOff(item);
    const bool ownUpload = isOwnUpload(item);
    const auto result = co_await fenced(upsertLocalReminder(std::move(item), mappedBefore, localListID, pair, apply));
    // One local reminder never gets a second server item from a pull, but for an occurrence both
    // devices completed: that one must be there once, so the surplus copy is queued for deletion.
    const bool completedOnBoth = completedOneOff && completedOneOffHere(result.localID);
    if (!secondServerItemRefused(serverID, result.localID, mappedBefore, completedOnBoth)) {
        m_syncState.mapCloudReminder(serverID, result.localID, *m_reminderMonitor, mappedBefore);
    }
    if (!result.skipped) {
        apply->cloudReminderIDs.insert(result.localID);
        noteWritten(*apply, result.localID);
    }
    if (keptFromGoneList && !result.skipped) {
        keptFromGoneList->log(m_activityLog);
        m_newerHereThanTheServer.insert(result.localID);
        apply->followUp = true;
    }
    if (completedOnBoth && m_syncState.reminderMappingIndex().serverIDs(result.localID).size() > 1) {
        noteRedundantCompletedCopies(serverID, result.localID, apply->envelope.items);
    }
    if (result.needsFollowUp) {
        apply->followUpServerIDs.insert(serverID);
        apply->followUpLocalIDs.insert(result.localID);
        // Found on the service as its upload in doubt went up, and newer here than the service's
        // copy all the same: changed since (a move the sync undid left the content as sent). The
        // service's copy differs and does not come here: this one goes up.
        if (result.skipped) {
            m_adoptedWithoutChange.remove(result.localID);
        }
        // Skipped as newer here while it holds what an apply wrote: the server took an older
        // version of this computer's since, over the one this computer holds. The echoes the push
        // has not passed yet tell so of any item; once they are passed, what the last apply wrote
        // there, not uploaded since, tells so of this computer's own upload: one whose answer a
        // kill or a lost answer left unheard landed after the pull of the later version.
        const auto held = result.skipped && !apply->pendingLocalIDs.contains(result.localID)
            ? apply->session->payload(result.localID)
            : ReminderPayloadRef();
        const auto holds = [&held](const QHash<QString, HeldContent> &written) {
            const auto found = written.constFind(held->local_id);
            return found != written.cend() && found->isHeldBy(*held);
        };
        if (held && (holds(m_appliedContents) || (ownUpload && holds(m_pulledContents)))) {
            m_newerHereThanTheServer.insert(result.localID);
        }
    }
}

} // namespace quorvin

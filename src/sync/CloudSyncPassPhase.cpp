#include "sync/CloudSyncPassPhase.h"

#include "matching/CloudSyncState.h"
#include "matching/SyncStateStore.h"
#include "platform/concurrency/CancelToken.h"
#include "platform/concurrency/Clock.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/reminderstore/ReminderStore.h"
#include "sync/CloudSyncCarryOver.h"
#include "sync/CloudSyncPassOwner.h"
#include "sync/ReminderStoreEvidence.h"
#include "sync/SettingsWriteError.h"
#include "sync/SyncStateFencedError.h"

namespace quorvin {

CloudSyncPassPhase::CloudSyncPassPhase(CloudSyncPassContext &context)
    : m_lifetime(context.parts.lifetime)
    , m_defaults(context.parts.defaults)
    , m_clock(context.parts.clock)
    , m_store(context.parts.store)
    , m_log(context.parts.log)
    , m_activityLog(context.parts.activityLog)
    , m_syncState(context.parts.syncState)
    , m_evidence(context.parts.evidence)
    , m_account(context.parts.account)
    , m_stateStore(&context.parts.stateStore)
    , m_reminderMonitor(&context.parts.reminderMonitor)
    , m_pullRetryCursor(context.parts.carryOver.pullRetryCursor)
    , m_lastPullCursor(context.parts.carryOver.lastPullCursor)
    , m_localRemindersAwaitingUpload(context.parts.carryOver.localRemindersAwaitingUpload)
    , m_newerHereThanTheServer(context.parts.carryOver.newerHereThanTheServer)
    , m_localListsAwaitingUpload(context.parts.carryOver.localListsAwaitingUpload)
    , m_appliedContents(context.parts.carryOver.appliedContents)
    , m_appliedListNames(context.parts.carryOver.appliedListNames)
    , m_pulledContents(context.parts.carryOver.pulledContents)
    , m_adoptedWithoutChange(context.parts.carryOver.adoptedWithoutChange)
    , m_uploadedContents(context.parts.carryOver.uploadedContents)
    , m_keptFromDeletedLists(context.parts.carryOver.keptFromDeletedLists)
    , m_uploadsInDoubt(context.parts.uploadsInDoubt)
    , m_owner(context.owner)
    , m_client(context.client)
    , m_epoch(context.epoch)
    , m_journalAtStart(context.journalAtStart)
    , m_journalAtLaunch(context.journalAtLaunch)
    , m_afterEachAwait(context.parts.afterEachAwait)
{
}

void CloudSyncPassPhase::ensureCurrent() const
{
    ensureSameState();
    if (m_owner.isStopping()) {
        throw CancelledError();
    }
}

void CloudSyncPassPhase::saveRemoteIdentitiesThenRethrow(const std::exception_ptr &failure)
{
    if (m_epoch == m_syncState.syncStateEpoch()) {
        m_syncState.saveRemoteIdentityCache();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void CloudSyncPassPhase::ensureSameState() const
{
    if (!m_lifetime) {
        throw CancelledError();
    }
    if (m_epoch != m_syncState.syncStateEpoch()) {
        throw SyncStateFencedError();
    }
}

QString CloudSyncPassPhase::localChangesCursor() const
{
    if (m_syncState.cloudPushCursorCountsInJournal()) {
        return m_syncState.cloudPushCursor();
    }
    return QString::number(m_journalAtStart);
}

void CloudSyncPassPhase::ensureSettingsWritten() const
{
    if (const auto failure = m_defaults.writeFailure()) {
        throw SettingsWriteError(*failure);
    }
}

QCoro::Task<void> CloudSyncPassPhase::settingsWritten()
{
    co_await fenced(m_defaults.written());
    ensureSettingsWritten();
}

QCoro::Task<void> CloudSyncPassPhase::noteMappingProgress()
{
    // Each answer's mapping is made durable as it comes (a journal line); the settings themselves
    // are rewritten every 200 changes or once a second, so a long push costs linear time and a
    // kill between two answers loses no mapping of the first.
    if (!m_syncState.flushCloudMappings()) {
        co_await settingsWritten();
    }
}

void CloudSyncPassPhase::noteStoreMarks()
{
    m_evidence.noteStore();
}

void CloudSyncPassPhase::saveMappingsNow()
{
    m_syncState.flushCloudMappings();
    ensureSettingsWritten();
}

QCoro::Task<void> CloudSyncPassPhase::runStoreWide(std::size_t items, std::function<void()> work)
{
    if (items <= copiedInPlace) {
        work();
        co_return;
    }
    co_await fenced(m_clock.runOffMainThread(std::move(work)));
}

QCoro::Task<SyncResponseEnvelope> CloudSyncPassPhase::journalChanges(std::optional<QString> cursor)
{
    auto answer = std::make_shared<SyncStateStore::JournalAnswer>(m_stateStore->journalAnswer(cursor));
    auto envelope = std::make_shared<SyncResponseEnvelope>();
    const std::size_t items = answer->items.size();
    std::function<void()> build = [answer, envelope] { *envelope = SyncStateStore::envelopeOf(std::move(*answer)); };
    co_await runStoreWide(items, std::move(build));
    co_return std::move(*envelope);
}

void CloudSyncPassPhase::nameItemsByTheirLists(SyncResponseEnvelope &envelope) const
{
    // The service may keep, with each reminder, the name its list had when the reminder was
    // written there last: a rename of the list, here or on another device, sends none of its
    // reminders again. Every rule that pairs a pulled item with a reminder here by its list's name
    // compares it with the name the list has here, which the pull's own rename gives it first.
    QHash<QString, std::optional<QString>> names;
    for (const auto &list : std::as_const(envelope.lists)) {
        names.insert(list.list_id, list.list_name);
    }
    const auto &mappings = m_syncState.listMappingIndex();
    for (auto &item : envelope.items) {
        if (!item.list_id || item.list_id->isEmpty()) {
            continue;
        }
        auto name = names.constFind(*item.list_id);
        if (name == names.cend()) {
            std::optional<QString> here;
            if (const auto localListID = mappings.localID(*item.list_id)) {
                if (const auto list = m_store.list(*localListID)) {
                    here = list->title;
                }
            }
            name = names.insert(*item.list_id, here);
        }
        if (*name && item.list_name != **name) {
            item.list_name = **name;
        }
    }
}

} // namespace quorvin

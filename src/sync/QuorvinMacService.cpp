#include "sync/QuorvinMacService.h"

#include "account/CloudAccount.h"
#include "activity/ActivityLog.h"
#include "activity/DiagnosticLog.h"
#include "activity/Strings.h"
#include "cloud/CloudSyncClient.h"
#include "matching/CloudSyncState.h"
#include "matching/CloudUploadsInDoubt.h"
#include "matching/SyncStateStore.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/concurrency/Clock.h"
#include "platform/concurrency/QueuedEvents.h"
#include "platform/concurrency/Spawn.h"
#include "platform/core/AllocatorArenas.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/device/DeviceIdentitySource.h"
#include "reminders/ReminderMonitor.h"
#include "reminders/ShortcutAttachmentDirectoryBookmarkStore.h"
#include "reminders/Strings.h"
#include "sync/CloudMaintenance.h"
#include "sync/CloudSyncCarryOver.h"
#include "sync/CompletedReminderCleanup.h"
#include "sync/DiagnosticsUpload.h"
#include "sync/OwnStoreWriteHold.h"
#include "sync/ReminderStoreEvidence.h"
#include "sync/Strings.h"

#include <QPointer>

#include <chrono>

namespace quorvin {

using namespace std::chrono_literals;

namespace {
// How often a stop looks whether the pass has ended, how long it lets a store write under way
// finish before it gives up on the database (a hung one never answers), and how long it still
// waits once it has cancelled the pass's requests.
constexpr auto stopPollInterval = 20ms;
constexpr auto stopStoreGrace = 1s;
constexpr auto stopGrace = 1s;

void cancelTask(std::unique_ptr<CancelSource> &task)
{
    if (task) {
        task->cancel();
        task.reset();
    }
}
} // namespace

struct QuorvinMacService::Components {
    Components(UserDefaults &defaults, HttpSession &http, Clock &clock, ReminderStore &store,
        const DeviceIdentitySource &deviceSource, CloudAccountOwner &owner)
        : log(clock)
        , activityLog(defaults, clock, log)
        , syncState(defaults, log, &clock)
        , evidence(defaults, store, syncState, log, activityLog)
        , uploadsInDoubt(defaults, log)
        , account(defaults, syncState, log, activityLog, owner, http, clock, deviceSource)
        , ownStoreWriteHold(activityLog)
    {
        // What the server of another account or token holds was never made by these uploads, and
        // what a pass left for the next, or what was held for it, belongs to the state that was
        // cleared.
        syncState.setOnCleared([this] {
            uploadsInDoubt.clear();
            carryOver.clearForClearedState();
            evidence.clear();
        });
    }
    DiagnosticLog log;
    ActivityLog activityLog;
    CloudSyncState syncState;
    ReminderStoreEvidence evidence;
    CloudUploadsInDoubt uploadsInDoubt;
    CloudSyncCarryOver carryOver;
    CloudAccount account;
    OwnStoreWriteHold ownStoreWriteHold;
};

QuorvinMacService::QuorvinMacService(
    UserDefaults &defaults, HttpSession &http, Clock &clock, ReminderStore &store, QObject *parent)
    : QuorvinMacService(defaults, http, clock, store, DeviceIdentitySource::system(), parent)
{
}

QuorvinMacService::QuorvinMacService(UserDefaults &defaults, HttpSession &http, Clock &clock, ReminderStore &store,
    const DeviceIdentitySource &deviceSource, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_http(http)
    , m_clock(clock)
    , m_store(store)
    , m_components(std::make_unique<Components>(defaults, http, clock, store, deviceSource, *this))
    , m_log(m_components->log)
    , m_activityLog(m_components->activityLog)
    , m_syncState(m_components->syncState)
    , m_evidence(m_components->evidence)
    , m_carryOver(m_components->carryOver)
    , m_uploadsInDoubt(m_components->uploadsInDoubt)
    , m_account(m_components->account)
    , m_lastSyncAttemptStatus(SyncText::statusNotYet)
    , m_attachmentExportDirectoryDisplay(ShortcutAttachmentDirectoryBookmarkStore::displayText(defaults))
    , m_stateStore(std::make_unique<SyncStateStore>(clock))
    , m_runner(*this, clock, defaults, m_log)
    , m_startRetry(clock, SyncText::taskStart)
    , m_cloudRealtimeLastResponseAt(QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 4, Qt::UTC))
{
    m_maintenance
        = std::make_unique<CloudMaintenance>(*this, m_account, m_syncState, *m_stateStore, m_log, m_activityLog);
    m_diagnosticsUpload = std::make_unique<DiagnosticsUpload>(
        *this, m_account, m_syncState, *m_stateStore, m_log, m_activityLog, m_clock);
    m_completedCleanup
        = std::make_unique<CompletedReminderCleanup>(*this, m_account, m_syncState, *m_stateStore, m_log, m_carryOver);
    connect(&m_account, &CloudAccount::changed, this, &QuorvinMacService::changed);
    connect(m_diagnosticsUpload.get(), &DiagnosticsUpload::changed, this, &QuorvinMacService::changed);
    connect(m_completedCleanup.get(), &CompletedReminderCleanup::changed, this, &QuorvinMacService::changed);
    connect(&m_activityLog, &ActivityLog::changed, this, &QuorvinMacService::changed);
    connect(&m_runner, &CloudSyncRunner::idle, this, [this] {
        // A pass over a large store frees much more than it keeps; without this the process would
        // hold its high mark until the next one.
        startInBackground(returnFreedMemory);
        Q_EMIT cloudSyncRunnerIdle();
    });
}

QuorvinMacService::~QuorvinMacService()
{
    m_lifetime.cancel();
    shutdown();
}

void QuorvinMacService::shutdown()
{
    m_runner.cancelWaits();
    m_startRetry.cancel();
    cancelTask(m_cloudSyncPollTask);
    cancelTask(m_cloudSyncWaitTask);
}

QCoro::Task<void> QuorvinMacService::startIfNeeded()
{
    if (m_started) {
        co_return;
    }
    m_started = true;
    markSyncInProgress();
    QPointer<QuorvinMacService> self(this);
    co_await m_clock.yield();
    if (!self) {
        co_return;
    }

    publish(m_attachmentExportDirectoryDisplay, SyncText::attachmentSyncOff);
    m_account.normalizePersistedCloudAuthTokenIfNeeded();
    m_account.reconcileCloudSyncStateWithAuthToken();

    auto onRefresh = [self](const ReminderRefreshEvent &refreshed) {
        if (!self) {
            return;
        }
        // At once, not queued: a push reading the journal meanwhile must already know these are
        // no deletions.
        ReminderRefreshEvent event = refreshed;
        if (!event.lostReminderIDs.isEmpty()) {
            self->noteRemindersLostByDatabase(event.lostReminderIDs);
        }
        self->takeEvidence(self->m_evidence.takeRefresh(event));
        QMetaObject::invokeMethod(
            self.data(),
            [self, event] {
                if (self) {
                    self->handleRefreshEvent(event);
                }
            },
            Qt::QueuedConnection);
    };
    auto onDiagnostic = [self](const QString &text) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, text] {
                if (self) {
                    self->m_log.appendLog(text);
                }
            },
            Qt::QueuedConnection);
    };
    m_reminderMonitor = std::make_unique<ReminderMonitor>(m_store, *m_stateStore, onRefresh, onDiagnostic, m_clock);

    try {
        co_await m_reminderMonitor->start();
    } catch (const Error &error) {
        if (!self) {
            co_return;
        }
        markSyncFailure(SyncText::startupFailed);
        reportFailureLine(SyncText::logStartupFailedPrefix + error.description());
        setIsRunning(false);
        // A damaged reminders file may be mended while the app runs: its next change starts again.
        // A database that could not be read for a moment (its services starting, or restarting
        // after a crash) may change nothing when it can: the start is tried again after a while
        // too, whichever comes first.
        m_startAgain = connect(
            &m_store, &ReminderStore::changed, this, &QuorvinMacService::startAgain, Qt::SingleShotConnection);
        m_startRetry.arm([this] { startAgain(); });
        co_return;
    }
    m_startRetry.reset();
    if (!self) {
        co_return;
    }

    m_journalAtLaunch = m_stateStore->currentSequence();
    m_evidence.takeStart();
    connect(
        &m_store, &ReminderStore::listsHaveSettled, this, &QuorvinMacService::takeListsSettled, Qt::UniqueConnection);
    m_syncState.resolveTentativeMappings([this](const QString &localID) { return storeHasReminder(localID); });
    publish(m_reminderCount, m_stateStore->reminderCount());
    publish(m_cursor, QString::number(m_stateStore->currentSequence()));
    setIsRunning(true);

    if (!m_account.currentToken().isEmpty()) {
        co_await m_account.refreshCloudSession(SyncText::triggerStartup);
        if (!self) {
            co_return;
        }
    }

    startCloudSyncPollingIfNeeded();
    startCloudRealtimeWaitIfNeeded();
    // The first reading of the store may have started a pass already: this one is the same start's.
    m_runner.scheduleOwn(SyncText::triggerStartupBootstrap);
}

void QuorvinMacService::beginOwnStoreWrites()
{
    m_components->ownStoreWriteHold.beginOwnStoreWrites();
}

void QuorvinMacService::endOwnStoreWrites(const OwnStoreWritten &written)
{
    auto &hold = m_components->ownStoreWriteHold;
    hold.endOwnStoreWrites(written);
    m_runner.ownStoreWritesEnded(written, hold.isHolding());
}

bool QuorvinMacService::storeHasReminder(const QString &localID) const
{
    return m_reminderMonitor->reminder(localID).has_value();
}

void QuorvinMacService::handleRefreshEvent(const ReminderRefreshEvent &event)
{
    publish(m_reminderCount, int(event.totalCount));
    publish(m_cursor, event.cursor);
    publish(m_lastRefreshSummary,
        event.reason + SyncText::refreshSummaryUpserts + QString::number(event.upserts)
            + SyncText::refreshSummaryDeletions + QString::number(event.deletions));
    m_log.appendLog(SyncText::logRefreshPrefix + event.reason + SyncText::logRefreshUpserts
        + QString::number(event.upserts) + SyncText::logRefreshDeletions + QString::number(event.deletions)
        + SyncText::logRefreshTotal + QString::number(event.totalCount) + SyncText::logRefreshCursor + event.cursor);
    // A reminder the database lost that it shows again under its own id was no loss after all: a
    // later deletion of it is the user's.
    if (!m_syncState.remindersLostByDatabase().isEmpty()) {
        QList<QString> back;
        for (const auto &change : event.reminderChanges) {
            if (change.after && !change.before) {
                back.append(change.after->local_id);
            }
        }
        m_syncState.forgetReappearedRemindersLostByDatabase(back);
    }
    m_components->ownStoreWriteHold.refreshArrived(event);
    if (event.reason == RemindersText::reasonCloudPull
        || (event.upserts < 1 && event.deletions < 1 && event.listChanges.isEmpty()
            && event.lostReminderIDs.isEmpty())) {
        return;
    }
    m_runner.takeStoreNews(event, m_components->ownStoreWriteHold.isHolding());
}

void QuorvinMacService::takeListsSettled()
{
    takeEvidence(m_evidence.takeListsSettled());
}

void QuorvinMacService::takeEvidence(const ReminderStoreEvidence::Outcome &outcome)
{
    if (!outcome.reminders.isEmpty() || !outcome.lists.isEmpty()) {
        m_stateStore->forgetChanges(outcome.reminders, outcome.lists);
    }
    if (outcome.rebase) {
        m_syncState.requestCloudPushCursorRebase();
        // The rebase is asked for until a pass takes it: a retry after a failure does.
        m_runner.scheduleOwn(SyncText::triggerStartupBootstrap);
    }
}

void QuorvinMacService::noteRemindersLostByDatabase(const QList<QString> &localIDs)
{
    if (!m_syncState.noteRemindersLostByDatabase(localIDs)) {
        return;
    }
    m_log.appendLog(SyncText::logLostByDatabasePrefix + QString::number(localIDs.size()));
    // Only a full snapshot brings back what the service holds of them.
    m_syncState.requestCloudPushCursorRebase();
}

void QuorvinMacService::markSyncInProgress()
{
    publish(m_lastSyncAttemptAt, std::optional<QDateTime>(m_clock.now()));
    setLastSyncAttemptStatus(SyncText::statusSyncing);
}

void QuorvinMacService::markSyncSuccess(const QString &message)
{
    const auto now = m_clock.now();
    publish(m_lastSyncAttemptAt, std::optional<QDateTime>(now));
    publish(m_lastSyncSuccessAt, std::optional<QDateTime>(now));
    setLastSyncAttemptStatus(SyncText::statusSuccessPrefix + message + SyncText::statusSuffix);
}

void QuorvinMacService::markSyncFailure(const QString &message)
{
    publish(m_lastSyncAttemptAt, std::optional<QDateTime>(m_clock.now()));
    setLastSyncAttemptStatus(SyncText::statusFailurePrefix + message + SyncText::statusSuffix);
}

SyncStatusForReport QuorvinMacService::syncStatusForReport() const
{
    return SyncStatusForReport {
        m_reminderCount, m_cursor, m_lastSyncAttemptStatus, m_lastSyncAttemptAt, m_lastSyncSuccessAt};
}

QString QuorvinMacService::normalizedCloudBaseURL() const
{
    return quorvin::normalizedCloudBaseURL(m_defaults);
}

void QuorvinMacService::setIsRunning(bool value)
{
    if (publish(m_isRunning, value)) {
        Q_EMIT isRunningChanged(value);
    }
}

void QuorvinMacService::setLastSyncAttemptStatus(const QString &value)
{
    if (publish(m_lastSyncAttemptStatus, value)) {
        Q_EMIT lastSyncAttemptStatusChanged(value);
    }
}

// ---- runner

void QuorvinMacService::scheduleCloudSync(
    const QString &trigger, const std::optional<SyncCountVerificationRequestSignal> &request)
{
    m_runner.schedule(trigger, request);
}

bool QuorvinMacService::refusedItemsWaiting() const
{
    return m_carryOver.pullRetryCursor.has_value();
}

void QuorvinMacService::startAgain()
{
    disconnect(m_startAgain);
    m_startRetry.cancel();
    if (!m_stopping) {
        m_started = false;
        spawn(startIfNeeded(), SyncText::taskStart);
    }
}

// ---- quitting

QCoro::Task<void> QuorvinMacService::stop(std::chrono::milliseconds limit)
{
    QPointer<QuorvinMacService> self(this);
    Clock &clock = m_clock;
    m_stopping = true;
    m_runner.stop();
    shutdown();
    if (m_reminderMonitor) {
        m_reminderMonitor->stopObserving();
    }
    // The pass ends at the first wait after this, once what it is doing has reached the store
    // and the settings together. A pass waiting on the network for longer has its requests
    // cancelled; it then ends as soon as it runs again.
    const auto deadline = clock.monotonicNow() + limit;
    const auto storeDeadline = clock.monotonicNow() + stopStoreGrace;
    bool storeAbandoned = false;
    while (self && m_runner.isActive() && clock.monotonicNow() < deadline) {
        if (!storeAbandoned && clock.monotonicNow() >= storeDeadline) {
            // The pass waits for the database: its write fails now and stays staged for the next
            // start, so the quit does not wait for a database that may never answer.
            m_store.abandonDatabaseCalls();
            storeAbandoned = true;
        }
        co_await clock.sleep(stopPollInterval);
    }
    if (self && m_runner.isActive()) {
        m_lifetime.cancel();
        const auto grace = clock.monotonicNow() + stopGrace;
        while (self && m_runner.isActive() && clock.monotonicNow() < grace) {
            co_await clock.sleep(stopPollInterval);
        }
    }
    if (self) {
        Q_EMIT stopped();
    }
}

void QuorvinMacService::requestStop()
{
    spawn(stop(), SyncText::taskStop);
}

void QuorvinMacService::finishAfterStop()
{
    m_stopping = true;
    m_runner.stop();
    shutdown();
    m_lifetime.cancel();
    if (m_reminderMonitor) {
        m_reminderMonitor->stopObserving();
    }
    runQueuedEvents();
}

void QuorvinMacService::recordCloudSyncPauseIfNeeded(
    const QString &reason, const QString &status, const QString &logMessage)
{
    if (m_lastLoggedCloudSyncPauseReason == reason) {
        return;
    }
    m_lastLoggedCloudSyncPauseReason = reason;
    markSyncFailure(status);
    reportFailureLine(logMessage);
    m_activityLog.appendActivityLog(
        ActivityText::categorySync, SyncText::pauseSummary, {status, SyncText::pauseDetailKept});
}

void QuorvinMacService::cloudAuthTokenApplied()
{
    m_lastLoggedCloudSyncPauseReason.reset();
    m_runner.forgetServerCursor();
    cancelTask(m_cloudSyncWaitTask);
}

} // namespace quorvin

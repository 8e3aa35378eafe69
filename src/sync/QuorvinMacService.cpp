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
constexpr std::chrono::milliseconds firstRetryDelay = 5s;
constexpr std::chrono::milliseconds longestRetryDelay = 5min;

// Runs `then` once `delay` has passed, unless `token` was cancelled meanwhile. The token's state
// outlives the service that `then` uses, so it is looked at first.
QCoro::Task<void> runAfter(Clock &clock, std::chrono::milliseconds delay, CancelToken token, std::function<void()> then)
{
    try {
        co_await clock.sleep(delay, token);
    } catch (const CancelledError &) {
        co_return;
    }
    if (!token.isCancelled()) {
        then();
    }
}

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
    , m_cloudSyncRetryDelay(firstRetryDelay)
    , m_startRetryDelay(firstRetryDelay)
    , m_countVerificationRetryDelay(firstRetryDelay)
    , m_cloudSyncLatestTrigger(SyncText::triggerStartup)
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
}

QuorvinMacService::~QuorvinMacService()
{
    m_lifetime.cancel();
    shutdown();
}

void QuorvinMacService::shutdown()
{
    for (auto *task : {&m_cloudSyncRetryTask, &m_countVerificationForgetTask, &m_startRetryTask, &m_cloudSyncPollTask,
             &m_cloudSyncWaitTask}) {
        cancelTask(*task);
    }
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
        const auto delay = std::exchange(m_startRetryDelay, std::min(m_startRetryDelay * 2, longestRetryDelay));
        m_startRetryTask = std::make_unique<CancelSource>();
        spawn(runAfter(m_clock, delay, m_startRetryTask->token(), [this] { startAgain(); }), SyncText::taskStart);
        co_return;
    }
    m_startRetryDelay = firstRetryDelay;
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
    scheduleOwnCloudSync(SyncText::triggerStartupBootstrap);
}

void QuorvinMacService::beginOwnStoreWrites()
{
    m_components->ownStoreWriteHold.beginOwnStoreWrites();
}

void QuorvinMacService::endOwnStoreWrites(const QSet<QString> &reminderIDs, const QSet<QString> &listIDs)
{
    if (m_cloudSyncPassUnderWay) {
        m_passWrittenReminderIDs.unite(reminderIDs);
        m_passWrittenListIDs.unite(listIDs);
    }
    m_components->ownStoreWriteHold.endOwnStoreWrites(reminderIDs, listIDs);
    if (!m_components->ownStoreWriteHold.isHolding()) {
        for (const auto &news : std::exchange(m_storeNewsDuringPassWrites, {})) {
            takeStoreNews(news);
        }
    }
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
    auto news = storeNewsOf(event);
    if (m_cloudSyncPassUnderWay && m_components->ownStoreWriteHold.isHolding()) {
        // Whose these changes are is known once the pass's writes under way have ended.
        m_storeNewsDuringPassWrites.append(std::move(news));
        return;
    }
    takeStoreNews(news);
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
        scheduleOwnCloudSync(SyncText::triggerStartupBootstrap);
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
    if (m_stopping) {
        return;
    }
    m_cloudSyncLatestTrigger = trigger;
    if (m_cloudSyncPassUnderWay) {
        m_cloudSyncOutsideTrigger = trigger;
    }
    if (request) {
        m_cloudCountVerificationRequest = request;
        if (m_cloudSyncRunning) {
            return;
        }
    }
    // While the settings cannot be written every pass fails the same way, and a failed pass's own
    // writes come back as store news: a new cause waits for the back-off's retry (which takes a
    // count verification asked meanwhile along), unless the settings can be written again now.
    // Whether they can is for the writer's thread to find out; this trigger comes back once it has.
    if (isCloudSyncRetryPending() && m_defaults.writeFailure()) {
        if (!m_settingsWriteRetryRunning) {
            m_settingsWriteRetryRunning = true;
            spawn(scheduleOnceSettingsWritten(), SyncText::taskSettingsRetry);
        }
        return;
    }
    m_cloudSyncPending = true;
    if (m_cloudSyncRunning) {
        return;
    }
    m_cloudSyncRunning = true;
    spawn(runCloudSyncRunner(), SyncText::taskRunner);
}

QCoro::Task<void> QuorvinMacService::scheduleOnceSettingsWritten()
{
    QPointer<QuorvinMacService> self(this);
    const bool written = co_await m_defaults.retryFailedWrite();
    if (!self) {
        co_return;
    }
    m_settingsWriteRetryRunning = false;
    if (written && !m_stopping) {
        scheduleCloudSync(m_cloudSyncLatestTrigger, std::nullopt);
    }
}

QCoro::Task<void> QuorvinMacService::runCloudSyncRunner()
{
    QPointer<QuorvinMacService> self(this);
    // Let the caller that scheduled the pass finish first, as a freshly started task would.
    co_await m_clock.yield();
    if (!self) {
        co_return;
    }
    while (m_cloudSyncPending && !m_stopping) {
        const auto trigger = m_cloudSyncLatestTrigger;
        const auto request = m_cloudCountVerificationRequest;
        m_cloudSyncPending = false;
        m_cloudCountVerificationRequest.reset();
        cancelCloudSyncRetry();
        m_lastCloudSyncPassOutcome = CloudSyncPassOutcome::NotRun;
        m_cloudSyncOutsideTrigger.reset();
        m_cloudSyncFollowUpPending = false;
        m_passWrittenReminderIDs.clear();
        m_passWrittenListIDs.clear();
        m_cloudSyncPassUnderWay = true;
        co_await runCloudSync(trigger, request);
        if (!self) {
            co_return;
        }
        m_cloudSyncPassUnderWay = false;
        if (m_cloudCountVerificationRequest) {
            m_cloudSyncPending = true;
        }
        if (m_lastCloudSyncPassOutcome == CloudSyncPassOutcome::Failed) {
            // Its own follow-ups die with it: the retry does what they would have done.
            if (m_cloudSyncOutsideTrigger) {
                m_cloudSyncLatestTrigger = *m_cloudSyncOutsideTrigger;
            }
        } else {
            m_cloudSyncPending = m_cloudSyncPending || m_cloudSyncFollowUpPending;
        }
        if (m_lastCloudSyncPassOutcome == CloudSyncPassOutcome::Succeeded && m_carryOver.pullRetryCursor) {
            // Items the store refused come again with a pull after a growing pause, even on an
            // account where nothing else changes.
            if (!m_cloudSyncPending) {
                scheduleCloudSyncRetry();
            }
        } else if (m_lastCloudSyncPassOutcome == CloudSyncPassOutcome::Succeeded && !m_countVerificationFailing) {
            m_cloudSyncRetryDelay = firstRetryDelay;
        } else if (m_lastCloudSyncPassOutcome == CloudSyncPassOutcome::Failed && !m_cloudSyncPending) {
            scheduleCloudSyncRetry();
        }
    }
    m_cloudSyncRunning = false;
    // A pass over a large store frees much more than it keeps; without this the process would
    // hold its high mark until the next one.
    startInBackground(returnFreedMemory);
    Q_EMIT cloudSyncRunnerIdle();
}

void QuorvinMacService::scheduleCloudSyncRetry()
{
    if (m_stopping) {
        return;
    }
    const auto delay = m_cloudSyncRetryDelay;
    m_cloudSyncRetryDelay = std::min(delay * 2, longestRetryDelay);
    m_cloudSyncRetryTask = std::make_unique<CancelSource>();
    m_log.appendLog(
        SyncText::logRetryScheduledPrefix + QString::number(delay.count() / 1000) + SyncText::logRetryScheduledSuffix);
    spawn(runAfter(m_clock, delay, m_cloudSyncRetryTask->token(),
              [this] {
                  m_cloudSyncRetryTask.reset();
                  scheduleCloudSync(SyncText::triggerRetry);
              }),
        SyncText::taskRetry);
}

QuorvinMacService::StoreNews QuorvinMacService::storeNewsOf(const ReminderRefreshEvent &event)
{
    StoreNews news {event.reason, {}, {}, !event.lostReminderIDs.isEmpty()};
    for (const auto &change : event.reminderChanges) {
        const auto &payload = change.after ? change.after : change.before;
        news.reminderIDs.insert(payload ? payload->local_id : QString());
    }
    for (const auto &change : event.listChanges) {
        const auto &list = change.after ? change.after : change.before;
        news.listIDs.insert(list ? list->list_id : QString());
    }
    return news;
}

void QuorvinMacService::takeStoreNews(const StoreNews &news)
{
    // News of what a pass wrote itself (read by a refresh before the pass's own re-read) is no new
    // cause: it waits for that pass's end, or for the retry after its failure.
    if (!news.lost && m_passWrittenReminderIDs.contains(news.reminderIDs)
        && m_passWrittenListIDs.contains(news.listIDs)) {
        scheduleOwnCloudSync(news.reason);
    } else {
        scheduleCloudSync(news.reason);
    }
}

void QuorvinMacService::scheduleOwnCloudSync(const QString &trigger)
{
    if (m_cloudSyncPassUnderWay) {
        scheduleCloudSyncAfterPass(trigger, std::nullopt);
    } else if (m_lastCloudSyncPassOutcome == CloudSyncPassOutcome::Failed && isCloudSyncRetryPending()) {
        m_log.appendLog(SyncText::logWaitsForRetryPrefix + trigger + SyncText::logWaitsForRetrySuffix);
    } else {
        scheduleCloudSync(trigger);
    }
}

void QuorvinMacService::forgetObservedCountVerificationRequest()
{
    // Forgotten, the request is asked again by the server, which may answer the same at once: it
    // is forgotten after a pause that doubles while the answers settle nothing, as a failed pass
    // is retried.
    const auto delay = m_countVerificationRetryDelay;
    m_countVerificationRetryDelay = std::min(delay * 2, longestRetryDelay);
    m_countVerificationUnsettled = true;
    m_countVerificationForgetTask = std::make_unique<CancelSource>();
    spawn(runAfter(m_clock, delay, m_countVerificationForgetTask->token(),
              [this, requestID = m_observedCountVerificationRequestID] {
                  if (m_observedCountVerificationRequestID == requestID) {
                      m_observedCountVerificationRequestID.clear();
                  }
              }),
        SyncText::taskCountVerificationForget);
}

void QuorvinMacService::resetCountVerificationRetryDelay()
{
    m_countVerificationRetryDelay = firstRetryDelay;
}

void QuorvinMacService::cancelCloudSyncRetry()
{
    cancelTask(m_cloudSyncRetryTask);
}

void QuorvinMacService::startAgain()
{
    disconnect(m_startAgain);
    cancelTask(m_startRetryTask);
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
    m_cloudSyncPending = false;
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
    while (self && m_cloudSyncRunning && clock.monotonicNow() < deadline) {
        if (!storeAbandoned && clock.monotonicNow() >= storeDeadline) {
            // The pass waits for the database: its write fails now and stays staged for the next
            // start, so the quit does not wait for a database that may never answer.
            m_store.abandonDatabaseCalls();
            storeAbandoned = true;
        }
        co_await clock.sleep(stopPollInterval);
    }
    if (self && m_cloudSyncRunning) {
        m_lifetime.cancel();
        const auto grace = clock.monotonicNow() + stopGrace;
        while (self && m_cloudSyncRunning && clock.monotonicNow() < grace) {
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
    m_cloudSyncPending = false;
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
    cancelTask(m_cloudSyncWaitTask);
}

} // namespace quorvin

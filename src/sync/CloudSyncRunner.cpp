#include "sync/CloudSyncRunner.h"

#include "matching/ReminderRefreshEvent.h"
#include "platform/concurrency/Clock.h"
#include "platform/concurrency/Spawn.h"
#include "platform/core/DiagnosticSink.h"
#include "platform/defaults/UserDefaults.h"
#include "sync/Strings.h"

#include <QPointer>

#include <algorithm>

namespace quorvin {

namespace {
bool holds(const std::optional<QString> &listName, const QString &left)
{
    return listName == left;
}

bool holds(const ReminderPayloadRef &reminder, const HeldContent &left)
{
    return reminder && left.isHeldBy(*reminder);
}

// Whether one of the stretches wrote `id` and left in it what it holds `now` (nothing when it is
// gone). A stretch that wrote the id without saying what it left there takes any change of it.
template <typename Value, typename Now>
bool leftByAStretch(const QList<OwnStoreWritten> &stretches, const QString &id, const Now &now,
    QSet<QString> OwnStoreWritten::*ids, QHash<QString, Value> OwnStoreWritten::*contents)
{
    return std::any_of(stretches.cbegin(), stretches.cend(), [&](const OwnStoreWritten &stretch) {
        if (!(stretch.*ids).contains(id)) {
            return false;
        }
        const auto left = (stretch.*contents).constFind(id);
        return left == (stretch.*contents).cend() || holds(now, *left);
    });
}
} // namespace

CloudSyncRunner::CloudSyncRunner(Owner &owner, Clock &clock, UserDefaults &defaults, DiagnosticSink &log)
    : m_owner(owner)
    , m_clock(clock)
    , m_defaults(defaults)
    , m_log(log)
    , m_latestTrigger(SyncText::triggerStartup)
    , m_retry(clock, SyncText::taskRetry)
    , m_refusedRetry(clock, SyncText::taskRetry)
    , m_countVerificationForget(clock, SyncText::taskCountVerificationForget)
{
}

void CloudSyncRunner::schedule(const QString &trigger, const std::optional<SyncCountVerificationRequestSignal> &request)
{
    if (m_stopped) {
        return;
    }
    m_latestTrigger = trigger;
    if (m_passUnderWay) {
        m_outsideTrigger = trigger;
    }
    if (request) {
        m_request = request;
        // The running pass answers it at its end, or the next one does; while passes fail, the
        // retry does.
        if (m_running || isPaused()) {
            return;
        }
    }
    if (isPaused() && heldForTheSettings()) {
        return;
    }
    m_pending = true;
    if (m_running) {
        return;
    }
    m_running = true;
    spawn(run(), SyncText::taskRunner);
}

bool CloudSyncRunner::heldForTheSettings()
{
    // While the settings cannot be written every pass fails the same way, and a failed pass's own
    // writes come back as store news: a new cause waits for the back-off's retry, unless the
    // settings can be written again now. Whether they can is for the writer's thread to find out;
    // the latest trigger comes back once it has.
    if (!m_defaults.writeFailure()) {
        return false;
    }
    if (!m_settingsWriteRetryRunning) {
        m_settingsWriteRetryRunning = true;
        spawn(scheduleOnceSettingsWritten(), SyncText::taskSettingsRetry);
    }
    return true;
}

QCoro::Task<void> CloudSyncRunner::scheduleOnceSettingsWritten()
{
    QPointer<CloudSyncRunner> self(this);
    const bool written = co_await m_defaults.retryFailedWrite();
    if (!self) {
        co_return;
    }
    m_settingsWriteRetryRunning = false;
    if (written) {
        schedule(m_latestTrigger);
    }
}

void CloudSyncRunner::scheduleOwn(const QString &trigger)
{
    if (m_passUnderWay) {
        scheduleAfterPass(trigger, std::nullopt);
    } else if (isPaused()) {
        m_log.appendLog(SyncText::logWaitsForRetryPrefix + trigger + SyncText::logWaitsForRetrySuffix);
    } else {
        schedule(trigger);
    }
}

void CloudSyncRunner::scheduleAfterPass(
    const QString &trigger, const std::optional<SyncCountVerificationRequestSignal> &request)
{
    if (!m_passUnderWay) {
        schedule(trigger, request);
        return;
    }
    m_latestTrigger = trigger;
    if (request) {
        m_request = request;
        m_countVerificationHandedOn = true;
    }
    m_followUpPending = true;
}

CloudSyncRunner::StoreNews CloudSyncRunner::storeNewsOf(const ReminderRefreshEvent &event)
{
    StoreNews news {event.reason, {}, {}, !event.lostReminderIDs.isEmpty()};
    for (const auto &change : event.reminderChanges) {
        const auto &payload = change.after ? change.after : change.before;
        news.reminders.append({payload ? payload->local_id : QString(), change.after});
    }
    for (const auto &change : event.listChanges) {
        const auto &list = change.after ? change.after : change.before;
        news.lists.append({list ? list->list_id : QString(),
            change.after ? std::optional<QString>(change.after->list_name) : std::nullopt});
    }
    return news;
}

void CloudSyncRunner::takeStoreNews(const ReminderRefreshEvent &event, bool ownWritesUnderWay)
{
    auto news = storeNewsOf(event);
    if (m_passUnderWay && ownWritesUnderWay) {
        m_newsDuringOwnWrites.append(std::move(news));
        return;
    }
    judgeStoreNews(news);
}

void CloudSyncRunner::ownStoreWritesEnded(const OwnStoreWritten &written, bool stillWriting)
{
    if (m_passUnderWay) {
        m_passWrites.append(written);
    }
    if (!stillWriting) {
        for (const auto &news : std::exchange(m_newsDuringOwnWrites, {})) {
            judgeStoreNews(news);
        }
    }
}

void CloudSyncRunner::judgeStoreNews(const StoreNews &news)
{
    // News of what a pass wrote itself (read by a refresh before the pass's own re-read) is no new
    // cause: it waits for that pass's end, or for the retry after its failure.
    if (!news.lost && writtenByThePass(news)) {
        scheduleOwn(news.reason);
    } else {
        schedule(news.reason);
    }
}

bool CloudSyncRunner::writtenByThePass(const StoreNews &news) const
{
    return std::all_of(news.reminders.cbegin(), news.reminders.cend(), [this](const auto &change) {
        return leftByAStretch(m_passWrites, change.first, change.second, &OwnStoreWritten::reminderIDs,
            &OwnStoreWritten::reminderContents);
    }) && std::all_of(news.lists.cbegin(), news.lists.cend(), [this](const auto &change) {
        return leftByAStretch(
            m_passWrites, change.first, change.second, &OwnStoreWritten::listIDs, &OwnStoreWritten::listNames);
    });
}

void CloudSyncRunner::noteServerCursor(const QString &cursor)
{
    if (!cursor.isEmpty()) {
        m_serverCursor = cursor;
        m_ownServiceChangeSinceCursor = false;
    }
}

QString CloudSyncRunner::waitCursor(const QString &pullCursor) const
{
    return isPaused() && !m_serverCursor.isEmpty() ? m_serverCursor : pullCursor;
}

bool CloudSyncRunner::takeWaitAnswer(
    const QString &waitedFrom, const std::optional<QString> &observedSent, const CloudSyncWaitResponse &answer)
{
    const bool paused = isPaused();
    bool news = answer.changed;
    if (paused) {
        // A server that says "changed" of the very cursor it names has nothing new either.
        news = news && answer.current_cursor != waitedFrom && !m_ownServiceChangeSinceCursor;
    }
    if (!m_passUnderWay) {
        noteServerCursor(answer.current_cursor);
    }
    const auto &request = answer.count_verification_request;
    if (request) {
        countVerificationAsked(*request);
    } else if (!observedSent && m_observedRequestID.isEmpty() && !m_request) {
        // Asked without a request seen, the service names every request it holds open: none.
        m_countVerificationOpen = false;
    }
    // The pass a count verification starts pulls the news anyway; while passes fail the request
    // waits for the retry, and the news starts a pass of its own.
    if (news && (!request || paused)) {
        if (m_passUnderWay) {
            scheduleAfterPass(SyncText::triggerRealtimeWait, std::nullopt);
        } else {
            schedule(SyncText::triggerRealtimeWait);
        }
    }
    return news || request;
}

void CloudSyncRunner::countVerificationAsked(const SyncCountVerificationRequestSignal &request)
{
    m_countVerificationOpen = true;
    m_observedRequestID = request.request_id;
    schedule(SyncText::triggerCountVerification, request);
}

std::optional<SyncCountVerificationRequestSignal> CloudSyncRunner::takeCountVerificationRequest()
{
    return std::exchange(m_request, std::nullopt);
}

void CloudSyncRunner::forgetCountVerificationLater()
{
    // Forgotten, the request is asked again by the server, which may answer the same at once: it
    // is forgotten after a pause that doubles while the answers settle nothing, as a failed pass
    // is retried.
    m_countVerificationUnsettled = true;
    m_countVerificationForget.arm([this, requestID = m_observedRequestID] {
        if (m_observedRequestID == requestID) {
            m_observedRequestID.clear();
        }
    });
}

void CloudSyncRunner::dropCountVerification()
{
    m_countVerificationForget.cancel();
    m_observedRequestID.clear();
    m_request.reset();
}

QCoro::Task<void> CloudSyncRunner::run()
{
    QPointer<CloudSyncRunner> self(this);
    // Let the caller that scheduled the pass finish first, as a freshly started task would.
    co_await m_clock.yield();
    if (!self) {
        co_return;
    }
    while (m_pending && !m_stopped) {
        const auto trigger = m_latestTrigger;
        const auto request = std::exchange(m_request, std::nullopt);
        m_pending = false;
        m_retry.cancel();
        m_refusedRetry.cancel();
        m_lastOutcome = CloudSyncPassResult::Outcome::NotRun;
        m_outsideTrigger.reset();
        m_followUpPending = false;
        m_countVerificationUnsettled = false;
        m_countVerificationHandedOn = false;
        m_passWrites.clear();
        m_passUnderWay = true;
        const auto result = co_await m_owner.runCloudSync(trigger, request);
        if (!self) {
            co_return;
        }
        m_passUnderWay = false;
        passEnded(result);
    }
    m_running = false;
    Q_EMIT idle();
}

void CloudSyncRunner::passEnded(const CloudSyncPassResult &result)
{
    m_lastOutcome = result.outcome;
    settleCountVerification(result);
    if (result.outcome == CloudSyncPassResult::Outcome::Failed) {
        // Its own follow-ups die with it: the retry does what they would have done, and answers a
        // count verification asked meanwhile.
        if (m_outsideTrigger) {
            m_latestTrigger = *m_outsideTrigger;
        }
        if (m_pending && heldForTheSettings()) {
            m_pending = false;
        }
        if (!m_pending) {
            scheduleRetry(m_retry);
        }
        return;
    }
    m_pending = m_pending || m_followUpPending || m_request.has_value();
    if (result.outcome != CloudSyncPassResult::Outcome::Succeeded) {
        return;
    }
    m_retry.reset();
    if (!m_owner.refusedItemsWaiting()) {
        m_refusedRetry.reset();
    } else if (!m_pending) {
        // Items the store refused come again with a pull after a growing pause, even on an
        // account where nothing else changes.
        scheduleRetry(m_refusedRetry);
    }
}

void CloudSyncRunner::settleCountVerification(const CloudSyncPassResult &result)
{
    if (!result.carriedCountVerification) {
        // A request the service withdrew (another device answered it) is never settled here: a
        // sync that goes through while the service holds none open starts the request's pause
        // afresh all the same.
        if (result.outcome == CloudSyncPassResult::Outcome::Succeeded && !m_countVerificationOpen) {
            m_countVerificationForget.reset();
        }
        return;
    }
    if (m_countVerificationHandedOn) {
        return;
    }
    switch (result.outcome) {
    case CloudSyncPassResult::Outcome::NotRun:
        dropCountVerification();
        break;
    case CloudSyncPassResult::Outcome::Failed:
        // The retry goes without it; the server asks again once its pause is over.
        m_request.reset();
        forgetCountVerificationLater();
        break;
    case CloudSyncPassResult::Outcome::Succeeded:
        if (!m_countVerificationUnsettled) {
            m_countVerificationForget.cancel();
            m_countVerificationForget.reset();
        }
        break;
    }
}

void CloudSyncRunner::scheduleRetry(BackOffCall &retry)
{
    if (m_stopped) {
        return;
    }
    const auto pause = retry.arm([this] { schedule(SyncText::triggerRetry); });
    m_log.appendLog(
        SyncText::logRetryScheduledPrefix + QString::number(pause.count() / 1000) + SyncText::logRetryScheduledSuffix);
}

void CloudSyncRunner::cancelWaits()
{
    m_retry.cancel();
    m_refusedRetry.cancel();
    m_countVerificationForget.cancel();
}

void CloudSyncRunner::stop()
{
    m_stopped = true;
    m_pending = false;
    cancelWaits();
}

} // namespace quorvin

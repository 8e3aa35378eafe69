/*
 * Runs two cancellable background loops for the cloud sync service. The health poll wakes every 60
 * seconds and schedules a fallback sync when the realtime channel has been silent for 90 seconds
 * or more. The realtime wait long-polls the server for changes, one round at a time. Each start
 * function keeps a CancelSource in a member and spawns its loop with that source's token, so a set
 * member makes a later start do nothing. The two loops share m_cloudRealtimeLastResponseAt: the
 * wait writes it on every answer and the health poll reads it. Both loops hold a QPointer to the
 * service and check it after suspending.
 */
#include "sync/QuorvinMacService.h"

#include "account/CloudAccount.h"
#include "activity/DiagnosticLog.h"
#include "cloud/CloudSyncClient.h"
#include "matching/CloudSyncState.h"
#include "platform/concurrency/Clock.h"
#include "platform/concurrency/Spawn.h"
#include "sync/DiagnosticsUpload.h"
#include "sync/Strings.h"

#include <QPointer>

#include <chrono>

namespace quorvin {

using namespace std::chrono_literals;

namespace {
constexpr auto healthPollInterval = 60s;
constexpr auto realtimeSilenceLimit = 90s;
constexpr auto realtimeIdleStep = 1s;
constexpr auto realtimeErrorBackoff = 5s;
// Rounds that come back sooner than this are padded out to one second, so a server answering at
// once yields at most about one request per second.
constexpr auto realtimeMinimumRound = 1s;
// Passed as the wait's timeout. At 25 s it is well under the 90 s silence limit, so a wait
// answered once per timeout keeps the health poll from firing.
constexpr int realtimeWaitTimeoutMs = 25000;

// A cancelled sleep only ends the wait early; the loop looks at its token right after.
QCoro::Task<void> sleepQuietly(Clock &clock, std::chrono::milliseconds duration, CancelToken token)
{
    try {
        co_await clock.sleep(duration, token);
    } catch (const CancelledError &) {
    }
}
} // namespace

// The member is not reset here, so once a poll has been started, later calls return early.
void QuorvinMacService::startCloudSyncPollingIfNeeded()
{
    // A service that is stopping starts nothing that would outlive the quit.
    if (m_cloudSyncPollTask || m_stopping) {
        return;
    }
    m_cloudSyncPollTask = std::make_unique<CancelSource>();
    // The CancelSource stays owned by the member. Cancelling it ends the loop at its next token
    // check.
    spawn(runHealthPoll(m_cloudSyncPollTask->token()), SyncText::taskHealthPoll);
}

void QuorvinMacService::startCloudRealtimeWaitIfNeeded()
{
    // A service that is stopping starts nothing that would outlive the quit.
    if (m_cloudSyncWaitTask || m_stopping) {
        return;
    }
    m_cloudSyncWaitTask = std::make_unique<CancelSource>();
    m_log.appendLog(SyncText::logRealtimeStarted);
    // The log line is written only when a new wait is actually spawned, not on calls that return
    // early.
    spawn(runRealtimeWait(m_cloudSyncWaitTask->token()), SyncText::taskRealtimeWait);
}

QCoro::Task<void> QuorvinMacService::runHealthPoll(CancelToken token)
{
    // After each sleep, members are touched only once self is still alive.
    QPointer<QuorvinMacService> self(this);
    Clock &clock = m_clock;
    while (!token.isCancelled()) {
        co_await sleepQuietly(clock, healthPollInterval, token);
        if (token.isCancelled() || !self) {
            co_return;
        }
        // While a failed pass waits for its retry, the retry is the fallback.
        if (m_isRunning && !m_runner.isRetryPending() && !normalizedCloudBaseURL().isEmpty()
            && !m_account.currentToken().isEmpty()) {
            // For example, a last answer 95 s ago gives 95000 >= 90000, so a sync is scheduled. At
            // 89 s nothing happens until the next poll a minute later.
            if (m_cloudRealtimeLastResponseAt.msecsTo(clock.now())
                >= std::chrono::milliseconds(realtimeSilenceLimit).count()) {
                scheduleCloudSync(SyncText::triggerHealthFallback);
            }
        }
    }
}

QCoro::Task<void> QuorvinMacService::runRealtimeWait(CancelToken token)
{
    QPointer<QuorvinMacService> self(this);
    Clock &clock = m_clock;
    HttpSession &http = m_http;
    // Each round snapshots the URL, token, cursor and observed request id, so a change to any of
    // them takes effect on the next round.
    while (!token.isCancelled()) {
        bool ready = false;
        QString baseURL;
        QString authToken;
        QString cursor;
        QString observedRequestID;
        if (self) {
            baseURL = normalizedCloudBaseURL();
            authToken = m_account.currentToken();
            cursor = m_runner.waitCursor(m_syncState.cloudPullCursor().trimmed());
            observedRequestID = m_runner.observedCountVerificationRequestID();
            // The loop waits while the runner is active or the cursor is empty. Idle rounds
            // re-check once a second.
            ready = m_isRunning && !m_runner.isActive() && !baseURL.isEmpty() && !authToken.isEmpty()
                && !cursor.isEmpty();
        }
        if (!ready) {
            co_await sleepQuietly(clock, realtimeIdleStep, token);
            continue;
        }

        // Taken before the request, so the minimum round counts the whole wait.
        const auto startedAt = clock.now();
        std::optional<QString> observedRequest;
        // An empty observed id is sent as no value at all.
        if (!observedRequestID.isEmpty()) {
            observedRequest = observedRequestID;
        }
        std::optional<CloudSyncWaitResponse> answer;
        try {
            // A new client for each round, built from the snapshot taken above.
            CloudSyncClient client(http, baseURL, authToken, clock);
            answer = co_await client.waitForChange(cursor, observedRequest, realtimeWaitTimeoutMs, token);
        } catch (const std::exception &) {
            // Errors of the wait stay silent; the health poll notices a long silence.
        }
        // Checked before the answer is looked at, because a cancelled request ends up here through
        // the catch.
        if (token.isCancelled()) {
            co_return;
        }
        if (!answer) {
            // Any failure waits 5 s before the next try.
            co_await sleepQuietly(clock, realtimeErrorBackoff, token);
            continue;
        }
        if (!self) {
            // With the service gone, the next round sees self as null and idles until it is
            // cancelled.
            continue;
        }
        m_cloudRealtimeLastResponseAt = clock.now();

        if (const auto requestID = answer->diagnostic_request_id.value_or(QString()); !requestID.isEmpty()) {
            // A request that arrived for the account this wait was opened with only.
            if (m_isRunning && m_account.currentToken() == authToken) {
                m_diagnosticsUpload->uploadDiagnosticsReport(requestID);
            }
        }

        // An answer the runner accepts starts the next wait at once, skipping the minimum-round
        // padding below.
        if (m_isRunning && m_runner.takeWaitAnswer(cursor, observedRequest, *answer)) {
            continue;
        }
        // Clamped at zero in case the clock runs backwards. A 300 ms round sleeps the remaining
        // 700 ms.
        const auto elapsed = std::max<qint64>(0, startedAt.msecsTo(clock.now()));
        if (elapsed < std::chrono::milliseconds(realtimeMinimumRound).count()) {
            co_await sleepQuietly(clock,
                std::chrono::milliseconds(std::chrono::milliseconds(realtimeMinimumRound).count() - elapsed), token);
        }
    }
}

} // namespace quorvin

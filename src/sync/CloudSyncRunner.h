#pragma once

#include "matching/ReminderPayloadRef.h"
#include "model/CloudSyncWaitResponse.h"
#include "model/SyncCountVerificationRequestSignal.h"
#include "sync/BackOffCall.h"
#include "sync/CloudSyncPassResult.h"
#include "sync/OwnStoreWritten.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvin {

class Clock;
class DiagnosticSink;
class UserDefaults;
struct ReminderRefreshEvent;

// When a sync pass runs. Every cause of a pass ends here, and the passes run one at a time.
//
// - A cause while no pass runs starts one at once. Causes while a pass runs fold into one further
//   pass, with the trigger of the latest.
// - What a pass asks for itself (its pull's follow-up, the upload of changes made meanwhile, the
//   news of its own store writes, the start's bootstrap) is taken only when it succeeds.
// - A failed pass drops those: it is tried again after its back-off, 5 s, then twice as long after
//   each further failure, at most 5 minutes. A cause from outside during the pass or the pause (a
//   change here, the service's news, a manual sync, a sign-in) still starts one pass at once; when
//   that fails too, the pause goes on growing.
// - The news of a refresh is the pass's own when every change in it holds just what the running
//   pass (or the failed one) wrote there; a change that holds anything else is somebody's, made
//   after the write, and a cause from outside.
// - A success starts the back-off afresh. Items the store refused are pulled again after a
//   growing pause of their own.
// - The service's news (its long-poll) during the pause starts one pass too. The pull cursor then
//   lags behind the service, and a wait from it would answer at once every time: the long-poll
//   waits from the cursor the service named last instead, and only a cursor moved past it is news.
//   The failed pass's own changes on the service cannot be told from another device's: when it
//   sent any after its last pull, the first cursor named in the pause only says where they left
//   the service. News that comes while a pass runs may be its own changes too: it asks for a pass
//   as the pass's own follow-ups do.
// - Only a pass that goes through answers a count verification: one the server asks for while
//   passes fail waits for the retry. One whose pass fails, or that the service's answer leaves
//   open, is forgotten (so that the server asks again) only after a pause of its own, doubling
//   until a count verification goes through; the back-off of the passes knows nothing of it.
// - While the settings cannot be written every pass fails the same way: a cause during the pause
//   waits for the retry unless the settings can be written again.
class CloudSyncRunner : public QObject {
    Q_OBJECT
public:
    // What the runner needs of the object that runs the passes.
    class Owner {
    public:
        virtual ~Owner() = default;
        // One pass; it never throws.
        virtual QCoro::Task<CloudSyncPassResult> runCloudSync(
            QString trigger, std::optional<SyncCountVerificationRequestSignal> request)
            = 0;
        // Items the store refused wait for their pull to be made again.
        virtual bool refusedItemsWaiting() const = 0;
    };

    CloudSyncRunner(Owner &owner, Clock &clock, UserDefaults &defaults, DiagnosticSink &log);

    // ---- causes
    // A cause from outside the running pass.
    void schedule(const QString &trigger, const std::optional<SyncCountVerificationRequestSignal> &request = {});
    // A pass asked for by what the running pass, or the start, did itself: the running pass's
    // follow-up; while a failure's retry waits, nothing (the retry does it); else at once.
    void scheduleOwn(const QString &trigger);
    // Another pass after the running one, taken only when it succeeds; it carries `request` even
    // though a request alone never makes a running runner go on.
    void scheduleAfterPass(const QString &trigger, const std::optional<SyncCountVerificationRequestSignal> &request);
    // A refresh of the store with changes. While this machine writes to the store during a pass
    // (`ownWritesUnderWay`), whose they are is known only once those writes end.
    void takeStoreNews(const ReminderRefreshEvent &event, bool ownWritesUnderWay);
    // What this machine wrote to the store; once `stillWriting` is false, the news held meanwhile
    // is judged.
    void ownStoreWritesEnded(const OwnStoreWritten &written, bool stillWriting);

    // ---- the service's news
    // The server's cursor as a pull's answer named it.
    void noteServerCursor(const QString &cursor);
    // The pass sent a change of the service's reminders or lists: the cursor the service named
    // last is behind it.
    void noteOwnServiceChange() { m_ownServiceChangeSinceCursor = true; }
    // The account changed: its server's cursor says nothing of the next.
    void forgetServerCursor() { m_serverCursor.clear(); }
    // Where the long-poll waits from.
    QString waitCursor(const QString &pullCursor) const;
    // The long-poll's answer to a wait from `waitedFrom`, sent naming the count verification
    // request `observedSent` as seen: the count verification it asks for, and its news. True when
    // it asked for a pass, or for one to answer the count verification.
    bool takeWaitAnswer(
        const QString &waitedFrom, const std::optional<QString> &observedSent, const CloudSyncWaitResponse &answer);

    // ---- count verification
    // A request that arrived while the pass ran, which it answers instead.
    std::optional<SyncCountVerificationRequestSignal> takeCountVerificationRequest();
    // The pass's answer settled nothing: the request is forgotten after its pause.
    void forgetCountVerificationLater();
    const QString &observedCountVerificationRequestID() const { return m_observedRequestID; }

    // ---- state
    // A runner task exists.
    bool isActive() const { return m_running; }
    // A pass waits to be tried again: after a failure, or for items the store refused.
    bool isRetryPending() const { return m_retry.isArmed() || m_refusedRetry.isArmed(); }
    // The last pass failed and its retry waits.
    bool isPaused() const { return m_lastOutcome == CloudSyncPassResult::Outcome::Failed && m_retry.isArmed(); }
    // Cancels the waiting calls: the retry and the count verification's forgetting.
    void cancelWaits();
    // No pass starts any more, and the waiting calls are cancelled.
    void stop();

Q_SIGNALS:
    // The runner finished its last pending pass.
    void idle();

private:
    // What a refresh says changed, as far as scheduling a pass goes: each reminder and list
    // changed, with what it holds now (nothing when it is gone).
    struct StoreNews {
        QString reason;
        QList<std::pair<QString, ReminderPayloadRef>> reminders;
        QList<std::pair<QString, std::optional<QString>>> lists;
        bool lost = false;
    };
    static StoreNews storeNewsOf(const ReminderRefreshEvent &event);
    // The server asks for a count report.
    void countVerificationAsked(const SyncCountVerificationRequestSignal &request);
    // The pass that carried it did not get to sync (the account or the sync state changed under
    // it): the request belongs to a state that is gone, and the server may ask again at once.
    void dropCountVerification();
    // Schedules the pass the news asks for: the pass's own when it holds nothing but what the
    // running pass (or the failed one) wrote, else a new cause.
    void judgeStoreNews(const StoreNews &news);
    bool writtenByThePass(const StoreNews &news) const;
    QCoro::Task<void> run();
    void passEnded(const CloudSyncPassResult &result);
    void scheduleRetry(BackOffCall &retry);
    void settleCountVerification(const CloudSyncPassResult &result);
    // A cause while the settings cannot be written waits for the retry, or for the settings to be
    // written again.
    bool heldForTheSettings();
    // Writes the settings again while a failed write is recorded, and schedules the latest trigger
    // once that write got through.
    QCoro::Task<void> scheduleOnceSettingsWritten();

    Owner &m_owner;
    Clock &m_clock;
    UserDefaults &m_defaults;
    DiagnosticSink &m_log;
    bool m_stopped = false;

    // The runner task and the next pass.
    bool m_running = false;
    bool m_pending = false;
    QString m_latestTrigger;
    // The running pass and what it asked for.
    bool m_passUnderWay = false;
    bool m_followUpPending = false;
    std::optional<QString> m_outsideTrigger;
    CloudSyncPassResult::Outcome m_lastOutcome = CloudSyncPassResult::Outcome::NotRun;
    // What the running pass wrote to the store, or the last one when it failed, a stretch of
    // writes each; and the news read while it was writing, judged once the writes have ended.
    QList<OwnStoreWritten> m_passWrites;
    QList<StoreNews> m_newsDuringOwnWrites;
    // The server's cursor named last, and whether the pass changed the service since.
    QString m_serverCursor;
    bool m_ownServiceChangeSinceCursor = false;

    // The pauses: after a failure, and before the pull again for items the store refused.
    BackOffCall m_retry;
    BackOffCall m_refusedRetry;
    bool m_settingsWriteRetryRunning = false;

    // Count verification: the server's latest request not yet handed to a pass, the one received
    // last (sent with each long-poll so that the server need not repeat it), and its forgetting.
    std::optional<SyncCountVerificationRequestSignal> m_request;
    QString m_observedRequestID;
    BackOffCall m_countVerificationForget;
    // The service asked for a count verification and has not shown since that it holds none.
    bool m_countVerificationOpen = false;
    // The running pass's answer settled nothing, or it handed its request on to the next pass.
    bool m_countVerificationUnsettled = false;
    bool m_countVerificationHandedOn = false;
};

} // namespace quorvin

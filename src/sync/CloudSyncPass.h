#pragma once

// CloudSyncPass: one sync pass, built by the service's runner for each pass over a context the
// runner also builds. It runs the pulls, the path the state calls for, the restart
// reconciliation and the tail, with the push and the apply as phases over the same context.

#include "matching/CloudIDMappingIndex.h"
#include "matching/ReminderPayloadRef.h"
#include "model/ReminderPayload.h"
#include "model/SyncResponseEnvelope.h"
#include "sync/CloudApplyPhase.h"
#include "sync/CloudPushPhase.h"
#include "sync/CloudSyncPassPhase.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

namespace quorvin {

class CloudSyncPass : public CloudSyncPassPhase {
public:
    explicit CloudSyncPass(CloudSyncPassContext &context);

    // The pass: the first pull, one of three paths, the tail, then the outcome.
    QCoro::Task<void> run();
    // Whether the pass took on a count-verification request (its own, or one that arrived while it
    // ran): a pass that fails or is fenced drops it, so the server may ask again.
    bool carriesCountVerificationRequest() const { return m_request.has_value(); }

private:
    // What the pass's end needs of one pull's items, in pull order: every item's server id, with
    // the item itself only when it is an active recurring series that may be aligned. A pull's
    // whole item list is let go once it is applied.
    struct PulledItem {
        QString localID;
        ReminderPayloadRef alignable;
    };
    using PulledItems = QList<PulledItem>;
    static PulledItems pulledItems(const QList<ReminderPayload> &items);

    QCoro::Task<SyncResponseEnvelope> pullCloudEnvelope(std::optional<QString> cursor);
    QCoro::Task<PulledItems> pullAndApplySecondEnvelope();
    // Each path returns the items of its second pull.
    // `missing`: see mappedRemindersMissing().
    QCoro::Task<PulledItems> runRestartSyncPath(SyncResponseEnvelope first, QStringList missing);
    QCoro::Task<PulledItems> runNormalSyncPath(SyncResponseEnvelope first);
    QCoro::Task<PulledItems> runFreshSyncPath(SyncResponseEnvelope first);
    // Surplus completed copies, due-date alignment, the closing re-reads; clears the rebase flag.
    QCoro::Task<void> finishCloudSyncPass(QList<PulledItems> remoteItems);
    // An upload of a new reminder or list whose answer was never recorded (lost, or the app ended
    // first) may have made its server item all the same: one found in the pass's first pull stands
    // for the reminder or list, so it does not go up twice.
    // Returns the server items found for reminders deleted here since their upload went out.
    QStringList adoptUploadsInDoubt(const SyncResponseEnvelope &pulled);
    // Clears the rebase flag unless a rebase was asked for while the pass ran.
    void endRebase();
    // Another pass for changes made meanwhile, or success, or the answer to a count verification.
    QCoro::Task<void> reportCloudSyncOutcome();

    // Server ids of reminders and lists deleted while the pulled snapshot may still hold them.
    struct Deletions {
        QSet<QString> reminders;
        QSet<QString> lists;
    };
    // Takes `deleted` out of `envelope`; with `withTheirLists`, the reminders of deleted lists too.
    static void dropDeleted(SyncResponseEnvelope &envelope, const Deletions &deleted, bool withTheirLists);
    // The first pass after a start, with a pull cursor stored: after the full snapshot, the changes
    // since that cursor are pulled and their deletions applied, since a snapshot need not list
    // what the server deleted while the app was closed. Returns the server ids deleted.
    QCoro::Task<Deletions> applyCloudDeletionsSinceLastRun();
    // The first pass after a start: a mapped reminder that is completed but still carries its
    // rules, while its series is open on the server, was completed from outside while the app was
    // not running. It is split as such a completion is while the app runs, so the series goes on.
    void splitRecurringCompletionsMadeWhileClosed(const QList<ReminderPayload> &remoteItems);
    // The reminder a series went on in here after its occurrence `completedLocalID` was completed,
    // when that one has not gone up yet and was completed too, while the app was closed.
    std::optional<QString> continuationCompletedWhileClosed(const QString &completedLocalID) const;
    // The first pass after a start, before it changes anything: the mapped reminders gone from the
    // local store, but those the database is known to have lost.
    QCoro::Task<QStringList> mappedRemindersMissing();
    // While the database's lists have not settled, a mapped list missing from it may still show:
    // it is held, not taken for deleted.
    void holdListsNotShownYet();
    // Deletes here the reminders the service deleted while their list was held, now that it is back.
    QCoro::Task<void> applyDeletionsThatWaited();
    // Which of the missing reminders were deleted here: each one a deletion the journal saw happen
    // since the launch, or else one whose list is neither held nor in a part of the database that
    // went back since the app last saw it. Those of such parts the database lost: they are noted
    // as such and come back from the server's copy. `snapshot` tells each one's list.
    QStringList remindersDeletedWhileClosed(QStringList missing, const QList<ReminderPayload> &snapshot);
    // Deletes the server items of those reminders that are still mapped, and the server lists of
    // mapped lists the store no longer lists (but for held lists, and for a database that went
    // back as a whole); what `snapshot` (the pass's full pull) shows in such a list that this
    // machine never had there goes to the default list first. Returns the server ids deleted.
    QCoro::Task<Deletions> pushDeletesMadeWhileClosed(QStringList deletedWhileClosed, SyncResponseEnvelope *snapshot);

    // Restart reconciliation.
    QCoro::Task<std::optional<SyncResponseEnvelope>> cloudRestartReconciliationEnvelope(
        QList<ReminderPayload> remoteItems, bool requiresFullSnapshotUpload);
    // The local reminders that are not what their server copy among `remoteItems` holds (or whose
    // server copy is not among them), by the mappings given. Pure, for a worker.
    static QSet<QString> localRemindersDifferingFrom(const std::vector<ReminderPayloadRef> &local,
        const QList<ReminderPayload> &remoteItems,
        const QHash<QString, CloudIDMappingIndex::ServerIDSet> &reminderServerIDs,
        const QHash<QString, QString> &listLocalIDs);

    // Recurring completions the pass itself finishes.
    QCoro::Task<void> deleteRedundantCompletedCopies();
    // Moves local series forward to the due dates of the pulled active series. `items` holds each
    // server item once, as last pulled; reminders in `pendingLocalIDs` carry a local change not yet
    // uploaded, which is newer than any pulled version, and are left as they are.
    QCoro::Task<QSet<QString>> alignLocalRecurringDueDates(QList<ReminderPayload> items, QSet<QString> pendingLocalIDs);

    QString &m_trigger;
    std::optional<SyncCountVerificationRequestSignal> &m_request;
    // Whether the pass rebases (decided once, at its start), and the rebase requests made before
    // it started: one made while it runs is the next pass's.
    bool m_rebasing = false;
    quint64 m_rebaseRequestsAtStart = 0;
    CloudPushPhase m_push;
    CloudApplyPhase m_apply;
};

} // namespace quorvin

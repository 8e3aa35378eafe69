#pragma once

// CloudSyncPassPhase: what every phase of a sync pass shares over the pass's context — the
// components, the client, and the one awaiter.
//
// Every await of a phase goes through `fenced()`: it awaits, then checks that the owner is still
// there and that the sync state's epoch has not moved (sign-out, another account, a reset), and
// throws otherwise — so no phase applies a late answer to another account or to a cleared state.

#include "cloud/CloudSyncClient.h"
#include "matching/HeldContent.h"
#include "model/DigestText.h"
#include "model/SyncResponseEnvelope.h"
#include "sync/CloudSyncCarryOver.h"
#include "sync/CloudSyncPassContext.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace quorvin {

class CloudSyncPassPhase {
public:
    CloudSyncPassPhase(const CloudSyncPassPhase &) = delete;
    CloudSyncPassPhase &operator=(const CloudSyncPassPhase &) = delete;

protected:
    explicit CloudSyncPassPhase(CloudSyncPassContext &context);
    ~CloudSyncPassPhase() = default;

    // Awaits `task`; once it has answered, throws unless the pass may go on (see ensureCurrent).
    template <typename T> QCoro::Task<T> fenced(QCoro::Task<T> task)
    {
        if constexpr (std::is_void_v<T>) {
            co_await answerOf(std::move(task));
            ensureCurrent();
        } else {
            auto value = co_await answerOf(std::move(task));
            ensureCurrent();
            co_return value;
        }
    }
    // Awaits `task`, its answer or its error, without the fence: for a phase that judges a failure
    // itself before it calls ensureCurrent().
    template <typename T> QCoro::Task<T> answerOf(QCoro::Task<T> task)
    {
        // Only an await that waits lets other work in; one that answers at once does not.
        const bool waits = !task.isReady();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            noteAnswered(waits);
        } else {
            auto value = co_await std::move(task);
            noteAnswered(waits);
            co_return value;
        }
    }
    // As fenced(), except that a stop requested meanwhile lets it go on: the answer to a request
    // that went out is taken, to be recorded before the pass stops at its next fence.
    template <typename T> QCoro::Task<T> answered(QCoro::Task<T> task)
    {
        auto value = co_await answerOf(std::move(task));
        ensureSameState();
        co_return value;
    }
    // Throws CancelledError when the owner is gone, SyncStateFencedError when the sync state was
    // cleared or the token changed since the pass began, and CancelledError once the owner is
    // stopping, so a pass never goes on past the first wait after a stop request. Called by hand
    // only where a phase handles an await's failure itself: the fence is checked once the failure
    // is judged, as after an answer.
    void ensureCurrent() const;
    // ensureCurrent() without the stop.
    void ensureSameState() const;
    // Saves the remote identity cache as far as the work before got, then rethrows `failure`, if
    // any. A cleared cache stays cleared: writing it now would mark it as freshly pulled.
    void saveRemoteIdentitiesThenRethrow(const std::exception_ptr &failure);
    // Long walks over cloud items (the apply, the due-date alignment) let other main-thread work run
    // before every twelfth item.
    static constexpr qsizetype itemsBetweenYields = 12;
    // An apply commits the store and saves its mappings at most this often.
    static constexpr std::chrono::milliseconds minimumCommitStretch {1000};
    // ... and never before the items written since took this many times the last commit.
    static constexpr int commitShareOfStretch = 20;
    // Store-wide work on fewer reminders than this stays on the main thread: handing it over
    // would cost more than it takes.
    static constexpr std::size_t copiedInPlace = 256;
    // Runs store-wide work over `items` items: in place below copiedInPlace, else on a worker
    // thread. The work may read only shared copies and values of its own.
    QCoro::Task<void> runStoreWide(std::size_t items, std::function<void()> work);
    // Throws SettingsWriteError when the settings could not be written: a pass never reports
    // success, or goes on creating reminders, with its cursors or mappings not on disk. Knows of
    // the writes that have ended; settingsWritten() waits for the pass's own first.
    void ensureSettingsWritten() const;
    // Waits until every settings change made so far is on disk (the file is written away from the
    // main thread), then ensureSettingsWritten().
    QCoro::Task<void> settingsWritten();
    // Called after each answer or store write recorded in the mappings: makes them durable, and
    // when they could only go to the settings file, waits for its write. Throws SettingsWriteError
    // when they are on the disk nowhere, so that nothing more is created that could not be
    // recorded either.
    QCoro::Task<void> noteMappingProgress();
    // Writes the mappings changed so far at once (right after a store commit that created a
    // reminder or list or moved a mapping), then ensureSettingsWritten().
    void saveMappingsNow();
    // Takes the database's progress marks as seen now: after a commit of the pass, before the
    // mappings it made are flushed, and once the pass has read the store for the last time.
    void noteStoreMarks();
    // Where the local changes not yet uploaded begin in the journal: the push cursor once this
    // process saved one, else the journal as the pass found it. Before that, at the first pass
    // after a launch, what changed here is told by comparing with the server's copy instead.
    QString localChangesCursor() const;
    // Gives each pulled item the name its list has here, or the one the pull gives it.
    void nameItemsByTheirLists(SyncResponseEnvelope &envelope) const;
    // The journal's changes since `cursor` (none: the whole snapshot), read at once; the copies of
    // a large answer's items are made on a worker thread.
    QCoro::Task<SyncResponseEnvelope> journalChanges(std::optional<QString> cursor);

    // The context.
    QPointer<QObject> m_lifetime;
    UserDefaults &m_defaults;
    Clock &m_clock;
    ReminderStore &m_store;
    DiagnosticLog &m_log;
    ActivityLog &m_activityLog;
    CloudSyncState &m_syncState;
    ReminderStoreEvidence &m_evidence;
    CloudAccount &m_account;
    SyncStateStore *m_stateStore;
    ReminderMonitor *m_reminderMonitor;
    std::optional<QString> &m_pullRetryCursor;
    QString &m_lastPullCursor;
    QSet<QString> &m_localRemindersAwaitingUpload;
    QSet<QString> &m_newerHereThanTheServer;
    QSet<QString> &m_localListsAwaitingUpload;
    QHash<QString, HeldContent> &m_appliedContents;
    QHash<QString, QString> &m_appliedListNames;
    QHash<QString, HeldContent> &m_pulledContents;
    QHash<QString, HeldContent> &m_adoptedWithoutChange;
    QHash<QString, HeldContent> &m_uploadedContents;
    QHash<QString, CloudSyncCarryOver::KeptFromDeletedList> &m_keptFromDeletedLists;
    CloudUploadsInDoubt &m_uploadsInDoubt;
    CloudSyncPassOwner &m_owner;

    CloudSyncClient &m_client;
    quint64 &m_epoch;
    qint64 &m_journalAtStart;
    const qint64 m_journalAtLaunch;

private:
    void noteAnswered(bool waited) const
    {
        if (waited && m_afterEachAwait && *m_afterEachAwait) {
            (*m_afterEachAwait)();
        }
    }

    const std::function<void()> *m_afterEachAwait;
};

} // namespace quorvin

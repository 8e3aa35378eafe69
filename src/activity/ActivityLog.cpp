/*
 * Keeps the user-facing activity entries together with the echo keys that decide which sync and
 * local changes deserve an entry. Each added entry is trimmed, limited to eight details, put
 * first, cut to the store's limit and saved at once, and then both signals fire. A cloud pull's
 * entry is worked out in three calls so the heavy work can run on a copy of the echo keys. That
 * copy replaces the original only if the original's change counter has not moved since the copy
 * was taken.
 */
#include "activity/ActivityLog.h"

#include "activity/ActivityEntryPoints.h"
#include "activity/LogTextBound.h"
#include "activity/QuorvinActivityLogStore.h"
#include "activity/Strings.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/concurrency/Clock.h"
#include "platform/core/DiagnosticSink.h"
#include "platform/defaults/UserDefaults.h"

namespace quorvin {

namespace {
// Non-blank details past the first eight are dropped, not merged into the kept ones.
constexpr int maxDetails = 8;
} // namespace

ActivityLog::ActivityLog(UserDefaults &defaults, Clock &clock, DiagnosticSink &log, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_log(log)
    , m_activityLogs(QuorvinActivityLogStore::load(defaults))
{
}

void ActivityLog::appendActivityLog(const QString &category, const QString &summary, const QStringList &details)
{
    // The summary is trimmed and bounded before the emptiness check, so a summary of only spaces
    // adds nothing.
    const auto trimmedSummary = boundedLogText(summary.trimmed());
    if (trimmedSummary.isEmpty()) {
        return;
    }
    QStringList kept;
    for (const auto &detail : details) {
        const auto text = detail.trimmed();
        // Blank details do not use up any of the eight slots.
        if (!text.isEmpty() && kept.size() < maxDetails) {
            kept.append(boundedLogText(text));
        }
    }
    // A failure that repeats pass after pass shows once.
    if (!m_activityLogs.isEmpty() && category == ActivityText::categorySync
        && trimmedSummary == ActivityText::summarySyncFailed) {
        const auto &newest = m_activityLogs.constFirst();
        // Only the newest entry is compared. For example, failure A, then an entry B, then failure
        // A again adds the second A.
        if (newest.category == category && newest.summary == trimmedSummary && newest.details == kept) {
            return;
        }
    }
    m_activityLogs.prepend(ActivityLogLine {QUuid::createUuid(), m_clock.now(), category, trimmedSummary, kept});
    // Each new entry is one line, so this usually removes at most one entry.
    while (m_activityLogs.size() > QuorvinActivityLogStore::maxEntries) {
        m_activityLogs.removeLast();
    }
    QuorvinActivityLogStore::save(m_defaults, m_activityLogs);
    Q_EMIT activityLogsChanged();
    Q_EMIT changed();
}

void ActivityLog::clearActivityLogs()
{
    m_activityLogs.clear();
    // The stored key is removed rather than an empty list being saved.
    m_defaults.remove(ActivityText::storageKey);
    Q_EMIT activityLogsChanged();
    Q_EMIT changed();
    m_log.appendLog(ActivityText::logClearedActivity);
}

ActivityLog::CloudPullEntry ActivityLog::prepareCloudPullEntry() const
{
    // Copies the echo keys and their counter, and fixes the time used for the whole worked-out
    // entry.
    return CloudPullEntry {m_echoKeys, m_echoKeys.changes(), m_clock.now(), {}};
}

void ActivityLog::workOutCloudPullEntry(CloudPullEntry &entry, bool fullSnapshot,
    const QList<ActivityChangeLine> &lines, const QList<QStringList> &lineKeys)
{
    entry.outcome = ActivityEntryPoints::cloudPullActivity(fullSnapshot, lines, lineKeys, entry.keys, entry.now);
}

void ActivityLog::takeCloudPullEntry(
    CloudPullEntry entry, bool fullSnapshot, const QList<ActivityChangeLine> &lines, const QList<QStringList> &lineKeys)
{
    // The keys moved after the copy was taken, so the outcome is worked out again on the live
    // keys, still with the copy's time.
    if (m_echoKeys.changes() != entry.basedOn) {
        write(ActivityEntryPoints::cloudPullActivity(fullSnapshot, lines, lineKeys, m_echoKeys, entry.now));
        return;
    }
    // The keys it replaces may be as many: freed by a worker.
    releaseOffMainThread(std::exchange(m_echoKeys, std::move(entry.keys)));
    write(entry.outcome);
}

void ActivityLog::appendLocalRefreshActivityLogIfNeeded(const ReminderRefreshEvent &event)
{
    write(ActivityEntryPoints::localRefreshActivity(event, m_echoKeys, m_clock.now()));
}

void ActivityLog::rememberCloudCompletionTitles(const QStringList &titles)
{
    m_echoKeys.rememberCloudCompletionTitles(titles, m_clock.now());
}

void ActivityLog::write(const ActivityEntryOutcome &outcome)
{
    if (outcome.diagnosticLine) {
        m_log.appendLog(*outcome.diagnosticLine);
    }
    if (outcome.hasEntry()) {
        appendActivityLog(outcome.category, outcome.summary, outcome.details);
    }
}

} // namespace quorvin

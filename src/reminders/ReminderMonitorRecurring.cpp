/*
 * Reconciles local recurring reminders with cloud items and with completions made outside the sync
 * path. The predicate members forward to RecurringCompletionPredicates. The coroutines use them to
 * decide when to move a local series onto a later cloud occurrence, or to copy a cloud
 * occurrence's fields onto it. They also decide when to record a remote completion as a local
 * completed occurrence, after deleting matching local duplicates. The split functions turn a
 * recurring reminder that is marked completed into a completed copy without rules plus a new
 * record for the next occurrence. Store writes go through committing, and a
 * CloudReminderMatchSession drops or refreshes entries only after the store write has returned.
 */
#include "reminders/ReminderMonitor.h"

#include "matching/CloudReminderMatchSession.h"
#include "matching/MatchText.h"
#include "matching/RecurringCompletionPredicates.h"
#include "matching/SyncStateStore.h"
#include "model/DateFormatters.h"
#include "reminders/Strings.h"

using namespace Qt::Literals::StringLiterals;

namespace quorvin {

namespace {

// Blank text gives nullopt before any parsing is tried; otherwise the result is whatever
// parseISO8601 returns, which may itself be nullopt.
std::optional<QDateTime> parsedTrimmed(const std::optional<QString> &text)
{
    const QString trimmed = MatchText::trimmed(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return DateFormatters::parseISO8601(trimmed);
}

} // namespace

// These predicate members forward unchanged to RecurringCompletionPredicates, so the matching
// rules themselves are kept there.
bool ReminderMonitor::sameRemoteRecurringCompletionIdentity(const ReminderPayload &a, const ReminderPayload &b)
{
    return RecurringCompletionPredicates::sameRemoteRecurringCompletionIdentity(a, b);
}

bool ReminderMonitor::isRemoteRecurringCompletionPair(
    const ReminderPayload &activeItem, const ReminderPayload &completedOccurrence)
{
    return RecurringCompletionPredicates::isRemoteRecurringCompletionPair(activeItem, completedOccurrence);
}

bool ReminderMonitor::localReminderCanApplyRemoteRecurringCompletion(
    const ReminderPayload &local, const ReminderPayload &activeItem, const ReminderPayload &completedOccurrence)
{
    return RecurringCompletionPredicates::localReminderCanApplyRemoteRecurringCompletion(
        local, activeItem, completedOccurrence);
}

bool ReminderMonitor::localCompletedOccurrence(const ReminderPayload &local, const ReminderPayload &remote)
{
    return RecurringCompletionPredicates::localCompletedOccurrence(local, remote);
}

bool ReminderMonitor::stableReminderPayloadIgnoringCompletion(
    const ReminderPayload &local, const ReminderPayload &cloudItem, const std::optional<QString> &localListID)
{
    return RecurringCompletionPredicates::stableReminderPayloadIgnoringCompletion(local, cloudItem, localListID);
}

bool ReminderMonitor::remoteReminderHasRecurrence(const ReminderPayload &payload)
{
    return RecurringCompletionPredicates::remoteReminderHasRecurrence(payload);
}

// Returns true only after writing the cloud occurrence onto the local series. Both sides must be
// active and repeating, and both due dates must parse. The cloud due date must be strictly later,
// and has_due_time, identity, repeat type and repeat summary must agree. For example, a local due
// date of 3 May against a cloud one of 10 May is written; against 3 May or earlier, nothing is
// written.
QCoro::Task<bool> ReminderMonitor::alignActiveRecurringReminderDate(QString localID, ReminderPayload item)
{
    if (item.is_completed || MatchText::normalized(item.repeat_type).isEmpty()) {
        co_return false;
    }
    const auto cloudDue = parsedTrimmed(item.due_date);
    if (!cloudDue) {
        co_return false;
    }
    const auto local = findReminder(localID);
    if (!local || local->completed || local->recurrenceRules.empty()) {
        co_return false;
    }
    const auto localPayload = mapReminder(*local, false);
    if (!localPayload) {
        co_return false;
    }
    const auto localDue = parsedTrimmed(localPayload->due_date);
    if (!localDue || !(*cloudDue > *localDue) || localPayload->has_due_time != item.has_due_time
        || !sameRemoteRecurringCompletionIdentity(*localPayload, item)
        || MatchText::normalized(localPayload->repeat_type) != MatchText::normalized(item.repeat_type)
        || MatchText::normalized(localPayload->repeat_summary) != MatchText::normalized(item.repeat_summary)) {
        co_return false;
    }

    // The upsert carries the local id, so updateReminderFields edits this record instead of
    // creating one; it only creates for an empty or "tmp:" id.
    auto upsert = ReminderUpsertMutationPayload::fromReminder(item);
    upsert.local_id = localID;
    // The reminder stays in its own list.
    upsert.list_id = local->listId.isEmpty() ? std::nullopt : std::optional<QString>(local->listId);
    upsert.is_completed = false;
    // No refresh and no forced save, so updateReminderFields writes only if some compared field
    // actually differs.
    co_await updateReminderFields(upsert, false, false);
    co_return true;
}

// Unlike the alignment above, no date, identity or repeat check is made: any active local series
// with rules takes the cloud item's fields.
QCoro::Task<bool> ReminderMonitor::takeRemoteOccurrence(
    QString localID, ReminderPayload item, std::optional<QString> listID)
{
    const auto local = findReminder(localID);
    if (!local || local->completed || local->recurrenceRules.empty()) {
        co_return false;
    }
    auto upsert = ReminderUpsertMutationPayload::fromReminder(item);
    upsert.local_id = localID;
    // An explicit listID wins; otherwise the local list is kept. The list stays unset only when
    // the local record has none either.
    if (!listID && !local->listId.isEmpty()) {
        listID = local->listId;
    }
    upsert.list_id = listID;
    upsert.is_completed = false;
    // The completion date is cleared along with the flag, so the occurrence is written as active.
    upsert.completion_date.reset();
    co_await updateReminderFields(upsert, false, false);
    co_return true;
}

// True when the series' due date is the first occurrence after the other reminder's due date. The
// series is copied with the occurrence's due components, so its own rules are walked from that
// day. For example, with a daily series, an occurrence due 3 May 9:00 and a series due 4 May 9:00
// give true; a series due 5 May gives false.
bool ReminderMonitor::dueAtTheOccurrenceAfter(const QString &seriesLocalID, const QString &occurrenceLocalID) const
{
    const auto series = findReminder(seriesLocalID);
    const auto occurrence = findReminder(occurrenceLocalID);
    if (!series || !occurrence || !series->dueDateComponents || !occurrence->dueDateComponents) {
        return false;
    }
    Reminder from = *series;
    from.dueDateComponents = occurrence->dueDateComponents;
    const auto start = calendar().date(*occurrence->dueDateComponents);
    const auto due = calendar().date(*series->dueDateComponents);
    const auto next = start ? nextOccurrenceAfter(from, *start) : std::nullopt;
    return next && due && next->due == *due;
}

// Returns the id of the new completed-occurrence record, or nullopt when nothing is written. Local
// completed copies of the remote occurrence are removed first (keepOne is false, and the series
// itself is excluded), so completeOccurrence leaves exactly one fresh record behind.
QCoro::Task<std::optional<QString>> ReminderMonitor::applyRemoteRecurringCompletionIfNeeded(ReminderPayload activeItem,
    std::optional<ReminderPayload> completedOccurrence, QString localID, CloudReminderMatchSession *matchSession)
{
    if (!completedOccurrence || !isRemoteRecurringCompletionPair(activeItem, *completedOccurrence)) {
        co_return std::nullopt;
    }
    const auto local = findReminder(localID);
    if (!local || local->completed || local->recurrenceRules.empty()) {
        co_return std::nullopt;
    }
    const auto localPayload = mapReminder(*local, false);
    if (!localPayload
        || !localReminderCanApplyRemoteRecurringCompletion(*localPayload, activeItem, *completedOccurrence)) {
        co_return std::nullopt;
    }
    // A completion date that is missing or does not parse stops here, before any removal.
    const auto completionDate = completedOccurrence->completion_date
        ? DateFormatters::parseISO8601(*completedOccurrence->completion_date)
        : std::nullopt;
    if (!completionDate) {
        co_return std::nullopt;
    }
    co_await removeLocalCompletedOccurrences(*completedOccurrence, localID, false, matchSession);
    const auto done = co_await completeOccurrence(localID, *completionDate);
    // The session learns of the new completed record only when one was written.
    if (done && matchSession) {
        refreshMatchSession(*matchSession, {localID, *done}, *this);
    }
    co_return done;
}

// Without a session, nothing is looked up and nothing is removed. With keepOne, the first
// qualifying candidate in session order is reported in keptLocalID and survives.
QCoro::Task<CompletedOccurrenceDedupeResult> ReminderMonitor::removeLocalCompletedOccurrences(ReminderPayload matching,
    std::optional<QString> excludingLocalID, bool keepOne, CloudReminderMatchSession *matchSession)
{
    CompletedOccurrenceDedupeResult result;
    if (!matchSession) {
        co_return result;
    }
    const QList<ReminderPayloadRef> candidates = matchSession->completedOccurrenceCandidates(matching);
    matchSession->addFullComparisons(candidates.size());
    for (const ReminderPayloadRef &candidate : candidates) {
        // Skips null refs, the excluded id, ids no longer in the store and candidates that are not
        // a completed occurrence of `matching`.
        if (!candidate || (excludingLocalID && candidate->local_id == *excludingLocalID)
            || !findReminder(candidate->local_id) || !localCompletedOccurrence(*candidate, matching)) {
            continue;
        }
        if (keepOne && !result.keptLocalID) {
            result.keptLocalID = candidate->local_id;
            continue;
        }
        result.removedLocalIDs.append(candidate->local_id);
    }
    if (result.removedLocalIDs.isEmpty()) {
        co_return result;
    }
    // The removals land together or not at all; the session only forgets what is really gone.
    committing([&] {
        for (const QString &id : std::as_const(result.removedLocalIDs)) {
            m_eventStore.removeReminder(id, false);
        }
        commitUnlessGrouped();
    });
    for (const QString &id : std::as_const(result.removedLocalIDs)) {
        matchSession->remove(id);
    }
    co_return result;
}

// Acts only on a completed, non-recurring remote item. Candidates must be active, non-recurring
// local reminders whose stable fields match it ignoring completion. Protected ids and ids the
// callback says stand on their own are skipped.
QCoro::Task<QList<QString>> ReminderMonitor::removeLocalUncompletedDuplicates(ReminderPayload matchingCompleted,
    std::optional<QString> excludingLocalID, QSet<QString> protectedLocalIDs, CloudReminderMatchSession *matchSession,
    std::function<bool(const QString &)> standsOnItsOwn)
{
    if (!matchSession || !matchingCompleted.is_completed || remoteReminderHasRecurrence(matchingCompleted)) {
        co_return QList<QString> {};
    }
    const QList<ReminderPayloadRef> candidates = matchSession->completionAgnosticCandidates(matchingCompleted);
    matchSession->addFullComparisons(candidates.size());
    QList<QString> matches;
    for (const ReminderPayloadRef &candidate : candidates) {
        if (!candidate || (excludingLocalID && candidate->local_id == *excludingLocalID)
            || protectedLocalIDs.contains(candidate->local_id) || candidate->is_completed
            || (standsOnItsOwn && standsOnItsOwn(candidate->local_id))) {
            continue;
        }
        const auto local = findReminder(candidate->local_id);
        if (!local || !local->recurrenceRules.empty()
            || !stableReminderPayloadIgnoringCompletion(*candidate, matchingCompleted, std::nullopt)) {
            continue;
        }
        matches.append(candidate->local_id);
    }
    // Zero matches or two or more matches leave everything alone and return empty, so a removal
    // happens only when the duplicate is unambiguous.
    if (matches.size() != 1) {
        co_return QList<QString> {};
    }
    // The single removal commits on its own only when commitsEachWrite says so.
    committing([&] { m_eventStore.removeReminder(matches.front(), commitsEachWrite()); });
    matchSession->remove(matches.front());
    co_return matches;
}

// A completed recurring reminder is split only when the journal's snapshot holds it as not
// completed. An id missing from the journal is not split. The snapshot is read at most once, on
// the first candidate.
bool ReminderMonitor::splitOutsideRecurringCompletions(const std::vector<ReminderRecord> &raw)
{
    // The journal's reminders, by ascending local id; read only when a candidate needs them.
    std::optional<std::vector<ReminderPayloadRef>> journalled;
    return splitRecurringCompletions(raw, [&](const QString &localID) {
        if (!journalled) {
            journalled = m_stateStore.snapshotPayloads();
        }
        // Binary search; it relies on the snapshot order stated above.
        const auto found = std::lower_bound(journalled->begin(), journalled->end(), localID,
            [](const ReminderPayloadRef &payload, const QString &id) { return payload->local_id < id; });
        return found != journalled->end() && (*found)->local_id == localID && !(*found)->is_completed;
    });
}

// Ids that no longer resolve are dropped. The rest are sorted by id so the split writes follow a
// fixed order rather than QSet order, and every survivor counts as having been open.
bool ReminderMonitor::splitRecurringCompletionsMadeWhileClosed(const QSet<QString> &localIDs)
{
    std::vector<ReminderRecord> raw;
    for (const auto &localID : localIDs) {
        if (auto found = findReminder(localID)) {
            raw.emplace_back(std::move(*found));
        }
    }
    std::sort(raw.begin(), raw.end(), [](const ReminderRecord &a, const ReminderRecord &b) { return a->id < b->id; });
    return splitRecurringCompletions(raw, [](const QString &) { return true; });
}

// Returns true only when at least one split was saved. Each completed reminder with rules that
// passes wasOpen gets its next occurrence computed from its completion date. The completed record
// keeps its id and loses its rules, while the next occurrence is saved as a new record.
bool ReminderMonitor::splitRecurringCompletions(
    const std::vector<ReminderRecord> &raw, const std::function<bool(const QString &)> &wasOpen)
{
    std::vector<std::pair<Reminder, Reminder>> splits;
    for (const Reminder &item : raw) {
        if (!item.completed || item.recurrenceRules.empty() || !wasOpen(item.id)) {
            continue;
        }
        // With no recorded completion date, the current clock time is used, both for the step and
        // for the saved copy.
        const QDateTime completionDate = item.completionDate.value_or(m_clock.now());
        // The detached reminder carries only list, title, notes, priority, reduced rules and due
        // date; the lines below add the rest.
        auto next = makeDetachedNextRecurringReminderIfNeeded(item, completionDate);
        if (!next) {
            continue;
        }
        // Such an app carries the whole reminder over to the next occurrence. The pair is
        // recognised by its list, title, notes, URL and priority, and the series' server item
        // takes on the new occurrence's fields, so its URL, start and alarms come along too.
        next->url = item.url;
        next->timeZone = item.timeZone;
        if (item.startDateComponents) {
            // The start is set onto the new due date rather than keeping its old distance from it.
            next->startDateComponents = next->dueDateComponents;
        }
        next->alarms = item.alarms;
        // dueDateComponents is present here, since makeDetachedNextRecurringReminderIfNeeded
        // yields nothing without it.
        const auto due = calendar().date(*item.dueDateComponents);
        const auto nextDue = calendar().date(*next->dueDateComponents);
        if (next->alarms && due && nextDue) {
            for (ReminderAlarm &alarm : *next->alarms) {
                if (alarm.absoluteDate) {
                    // Absolute alarms move by the due-to-due distance. For example, with a due
                    // date of 1 May 9:00, a next due of 8 May 9:00 and an alarm at 1 May 8:30, the
                    // alarm becomes 8 May 8:30.
                    alarm.absoluteDate = alarm.absoluteDate->addMSecs(due->msecsTo(*nextDue));
                }
            }
        }
        Reminder completed = item;
        completed.recurrenceRules.clear();
        completed.completionDate = completionDate;
        splits.emplace_back(std::move(completed), std::move(*next));
    }
    if (splits.empty()) {
        return false;
    }
    committing([&] {
        for (auto &[completed, next] : splits) {
            m_eventStore.saveReminder(completed, false);
            // `next` takes the saved record, so the diagnostic below reports the id the store
            // assigned.
            next = m_eventStore.saveReminder(next, false);
        }
        m_eventStore.commit();
    });
    for (const auto &[completed, next] : splits) {
        emitRepeatDiagnostic(RemindersText::repeatPrefix + RemindersText::repeatLocalCompletionSplit + completed.id
            + RemindersText::repeatNextLocalID + next.id);
    }
    return true;
}

} // namespace quorvin

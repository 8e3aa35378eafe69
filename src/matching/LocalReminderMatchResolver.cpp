/*
 * Decides which local reminder a cloud item stands for, and whether local state should win over
 * it, by reading local reminders through the ReminderLookup given at construction.
 * resolveLocalReminderMatch tries the item's source item id first, then its external ids, then
 * field-by-field equality among the candidates the session offers. It returns the winner together
 * with the other stable candidates. The other queries compare one local reminder with a cloud
 * item: stableReminderPayload checks field equality, reminderHasNewerLocalChanges checks whether
 * the local side is newer, and the recurring-completion pair finds the local target of a repeating
 * item's completion. Every candidate list is added to the session's full-comparison count.
 */
#include "matching/LocalReminderMatchResolver.h"

#include "matching/CloudReminderMatchSession.h"
#include "matching/MatchText.h"
#include "matching/RecurringCompletionPredicates.h"
#include "matching/ReminderLookup.h"
#include "model/DateFormatters.h"

namespace quorvin {

using MatchText::normalizedEqual;
using MatchText::normalizedIsEmpty;
using MatchText::raw;
using MatchText::trimmed;

namespace {

// Such items skip the start-date comparison in stableReminderPayload.
bool isActiveRecurringCloudItem(const ReminderPayload &item)
{
    return !item.is_completed && RecurringCompletionPredicates::remoteReminderHasRecurrence(item);
}

// The winner may or may not be among the stable candidates; either way it is left out of the list.
QStringList othersThan(const QList<ReminderPayloadRef> &matches, const QString &winner)
{
    QStringList result;
    for (const auto &m : matches) {
        if (m->local_id != winner) {
            result.append(m->local_id);
        }
    }
    return result;
}

// The side of a date-only pair that carries the implicit start: a start time at China midnight on
// its own due day.
bool hasImplicitDayStart(const ReminderPayload &side)
{
    // Both dates must be present and parse; the start must fall at China midnight on the due
    // date's China day.
    if (!side.has_start_time.value_or(false) || !side.due_date) {
        return false;
    }
    const auto start = DateFormatters::parseISO8601(*side.start_date);
    const auto due = DateFormatters::parseISO8601(*side.due_date);
    return start && due && MatchText::isChinaMidnight(*start) && MatchText::sameChinaDay(*start, *due);
}

} // namespace

LocalReminderMatchResolver::LocalReminderMatchResolver(const ReminderLookup &reminders)
    : m_reminders(reminders)
{
}

bool LocalReminderMatchResolver::startDateFieldsMatch(const ReminderPayload &local, const ReminderPayload &item)
{
    // A cloud item sent without the optional start keys is the same as a local reminder that has
    // no start, exactly as the content hash sees it.
    if (raw(local.start_date) == raw(item.start_date)
        && local.has_start_time.value_or(false) == item.has_start_time.value_or(false)) {
        return true;
    }
    // After plain equality fails, only a date-only pair with the same due date can still match, so
    // a due time on either side or a different due date decides no.
    if (local.has_due_time || item.has_due_time || raw(local.due_date) != raw(item.due_date)) {
        return false;
    }
    const bool localHasStart = !trimmed(local.start_date).isEmpty();
    const bool itemHasStart = !trimmed(item.start_date).isEmpty();
    // When both sides have a start or both lack one, different values are a real difference; only
    // a one-sided start can be the implicit one.
    if (localHasStart == itemHasStart) {
        return false;
    }
    // Example: the local reminder has no start and the item starts at China midnight on its due
    // day, so the item's start is implicit and the two match.
    return hasImplicitDayStart(localHasStart ? local : item);
}

bool LocalReminderMatchResolver::stableReminderPayload(
    const ReminderPayload &local, const ReminderPayload &item, const std::optional<QString> &localListID)
{
    // With a local list id, the local reminder must be in that list by id. Without one, names are
    // compared, and an item with no list name fits any local list.
    if (localListID) {
        if (!local.list_id || *local.list_id != *localListID) {
            return false;
        }
    } else {
        if (!normalizedIsEmpty(item.list_name) && !normalizedEqual(local.list_name, item.list_name)) {
            return false;
        }
    }
    // An empty title never matches, even another empty title, so untitled reminders are never
    // paired by fields alone.
    if (!normalizedEqual(local.title, item.title) || normalizedIsEmpty(local.title)) {
        return false;
    }
    if (!normalizedEqual(local.notes, item.notes)) {
        return false;
    }
    if (!isActiveRecurringCloudItem(item) && !startDateFieldsMatch(local, item)) {
        return false;
    }
    if (raw(local.due_date) != raw(item.due_date) || local.has_due_time != item.has_due_time) {
        return false;
    }
    if (!normalizedEqual(local.url, item.url) || !normalizedEqual(local.repeat_type, item.repeat_type)
        || !normalizedEqual(local.repeat_summary, item.repeat_summary)) {
        return false;
    }
    if (!MatchText::priorityEqual(local.priority, item.priority) || local.is_completed != item.is_completed) {
        return false;
    }
    // An open reminder has no completion date to keep: one the service holds on it (as a
    // completion sent with "not completed" leaves) is no difference.
    return !local.is_completed || raw(local.completion_date) == raw(item.completion_date);
}

bool LocalReminderMatchResolver::localPayloadCanApplyRemoteState(
    const ReminderPayload &local, const ReminderPayload &item) const
{
    // A difference in completion is accepted only when neither side repeats. A repeating cloud
    // item refuses, and so does a local reminder that is not found or has recurrence rules.
    if (local.is_completed == item.is_completed) {
        return true;
    }
    if (RecurringCompletionPredicates::remoteReminderHasRecurrence(item)) {
        return false;
    }
    const auto state = m_reminders.reminder(local.local_id);
    return state && !state->hasRecurrenceRules;
}

std::optional<CloudReminderMatch> LocalReminderMatchResolver::resolveLocalReminderMatch(
    const ReminderPayload &item, const std::optional<QString> &localListID, CloudReminderMatchSession &session) const
{
    // Candidates are filtered before the id lookups, because the returned match lists the other
    // stable candidates whichever rule wins.
    const auto candidates = session.stableCandidates(item);
    session.addFullComparisons(candidates.size());
    QList<ReminderPayloadRef> stable;
    for (const auto &candidate : candidates) {
        if (stableReminderPayload(*candidate, item, localListID)) {
            stable.append(candidate);
        }
    }

    const QString sourceItemID = trimmed(item.source_item_id);
    if (!sourceItemID.isEmpty()) {
        // An exact source-id candidate wins first unless it cannot take the item's completion
        // state, in which case the external ids are tried.
        if (const auto exact = session.exactCandidate(sourceItemID);
            exact && localPayloadCanApplyRemoteState(*exact, item)) {
            return CloudReminderMatch {exact->local_id, othersThan(stable, exact->local_id)};
        }
    }

    QSet<QString> externalIDs;
    // Both external id fields feed one set, so an id present in both is looked up once.
    for (const auto *id : {&item.source_external_id, &item.external_id}) {
        const QString value = trimmed(*id);
        if (!value.isEmpty()) {
            externalIDs.insert(value);
        }
    }
    if (!externalIDs.isEmpty()) {
        const auto external = session.externalCandidates(externalIDs);
        session.addFullComparisons(external.size());
        ReminderPayloadRef kept;
        int keptCount = 0;
        for (const auto &candidate : external) {
            if (localPayloadCanApplyRemoteState(*candidate, item)) {
                kept = candidate;
                ++keptCount;
            }
        }
        // Exactly one external candidate that can take the state wins; zero or several fall
        // through to the field match.
        if (keptCount == 1) {
            return CloudReminderMatch {kept->local_id, othersThan(stable, kept->local_id)};
        }
    }

    if (!stable.isEmpty()) {
        // Among stable candidates, the first in the session's order wins.
        return CloudReminderMatch {stable.front()->local_id, othersThan(stable, stable.front()->local_id)};
    }
    return std::nullopt;
}

bool LocalReminderMatchResolver::reminderHasNewerLocalChanges(const QString &localID, const ReminderPayload &item,
    const std::optional<QString> &localListID, bool cloudListAsLastSynced,
    const std::optional<QDateTime> &changedAt) const
{
    // A missing piece (no local state, no local date, or a cloud date that is absent or does not
    // parse) answers false.
    const auto state = m_reminders.reminder(localID);
    if (!state) {
        return false;
    }
    // A changedAt given by the caller takes the place of the stored modification date.
    const auto modified = changedAt ? changedAt : state->lastModifiedDate;
    if (!modified) {
        return false;
    }
    const QString cloudText = trimmed(item.last_modified);
    if (cloudText.isEmpty()) {
        return false;
    }
    const auto cloudModified = DateFormatters::parseISO8601(cloudText);
    if (!cloudModified) {
        return false;
    }
    // A reminder found in another list than the cloud's copy was moved here, even when the app
    // that moved it kept its modification date (as a move between task lists of another app does
    // while this one is not running). Where the cloud's copy is still in the list last synced the
    // move stands whatever the dates; where that is not known, unless the cloud's copy changed
    // later.
    const bool movedHere = localListID && state->listID && *state->listID != *localListID;
    const qint64 localLead = modified->toMSecsSinceEpoch() - cloudModified->toMSecsSinceEpoch();
    const bool localMove = movedHere && cloudListAsLastSynced;
    // Example: not moved and local 400 ms newer lies within the 500 ms window, so false. Moved,
    // with the last-synced list unknown, and local 300 ms older is not below -500, so the field
    // check decides.
    if (!localMove && (movedHere ? localLead < -500 : localLead <= 500)) {
        return false;
    }
    const auto payload = m_reminders.mapReminder(localID);
    // Even when the dates favour the local side, equal fields mean there is nothing newer.
    return payload && !stableReminderPayload(*payload, item, localListID);
}

bool LocalReminderMatchResolver::reminderHasRecurrence(const QString &localID) const
{
    const auto state = m_reminders.reminder(localID);
    return state && state->hasRecurrenceRules;
}

bool LocalReminderMatchResolver::localRecurringCompletionCommandTargetMatches(
    const QString &localID, const ReminderPayload &item, const std::optional<QString> &localListID) const
{
    const auto state = m_reminders.reminder(localID);
    if (!state) {
        return false;
    }
    // The target must be an open local reminder with recurrence rules, in the given list when one
    // is given, and the cloud item must carry a repeat type.
    if (localListID && (!state->listID || *state->listID != *localListID)) {
        return false;
    }
    if (state->isCompleted || !state->hasRecurrenceRules) {
        return false;
    }
    if (normalizedIsEmpty(item.repeat_type)) {
        return false;
    }
    const auto payload = m_reminders.mapReminder(localID);
    if (!payload || payload->is_completed || payload->has_due_time != item.has_due_time) {
        return false;
    }
    // Due dates are compared trimmed here, where stableReminderPayload compares them raw.
    if (trimmed(payload->due_date) != trimmed(item.due_date)) {
        return false;
    }
    if (!normalizedEqual(payload->repeat_type, item.repeat_type)
        || !normalizedEqual(payload->repeat_summary, item.repeat_summary)) {
        return false;
    }
    return RecurringCompletionPredicates::sameRemoteRecurringCompletionIdentity(*payload, item);
}

std::optional<QString> LocalReminderMatchResolver::resolveLocalRecurringCompletionCommandTarget(
    const ReminderPayload &item, const std::optional<QString> &localListID, const std::optional<QString> &mappedLocalID,
    CloudReminderMatchSession &session) const
{
    // The mapped id is tried before the item's source id, and both before any search; empty ids
    // are skipped.
    for (const QString &id : {trimmed(mappedLocalID), trimmed(item.source_item_id)}) {
        if (!id.isEmpty() && localRecurringCompletionCommandTargetMatches(id, item, localListID)) {
            return id;
        }
    }
    const auto candidates = session.completionAgnosticCandidates(item);
    session.addFullComparisons(candidates.size());
    // The first candidate that passes wins, in the session's order.
    for (const auto &candidate : candidates) {
        if (localRecurringCompletionCommandTargetMatches(candidate->local_id, item, localListID)) {
            return candidate->local_id;
        }
    }
    return std::nullopt;
}

} // namespace quorvin

/*
 * Writes reminder changes from upsert payloads and walks recurrence rules to find next
 * occurrences. updateReminderFields converts the payload's text dates, alarms, list and recurrence
 * into a Reminder. It compares the result with the stored record and saves only when something
 * differs or a newer remote edit forces it. nextOccurrenceAfter steps a series day by day in its
 * own zone and applies the first rule's end date or count. rulesAfter and countedFrom then adjust
 * that count as a series start moves. setReminderCompletion and completeOccurrence each save a
 * completed record and a next-occurrence record in one commit; they differ in which of the two
 * keeps the original id.
 */
#include "reminders/ReminderMonitor.h"

#include "model/DateFormatters.h"
#include "model/SyncError.h"
#include "reminders/RecurrenceRuleMapping.h"
#include "reminders/RecurrenceSummaryGrammar.h"
#include "reminders/Strings.h"

#include <QStringList>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace quorvin {

namespace {

// Upper bound on steps per walk. A completion date more than this many occurrences past the due
// date yields no next occurrence.
constexpr int kMaxRecurrenceSteps = 4096;

// Missing and all-whitespace text both become nullopt, so "" and "  " compare equal to an absent
// field.
std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// The trimmed text when it reads as a URL. The text is kept as written: parsing only checks it.
std::optional<QString> urlText(const std::optional<QString> &text)
{
    auto trimmed = trimmedOrNone(text);
    if (!trimmed || !Reminder::isUrl(*trimmed)) {
        return std::nullopt;
    }
    return trimmed;
}

// Time zones are not compared. Untimed dates match on year, month and day alone, and a missing
// second counts as 0, so 9:00 equals 9:00:00.
bool dateComponentsMatch(const std::optional<DateComponents> &a, const std::optional<DateComponents> &b)
{
    if (!a && !b) {
        return true;
    }
    if (!a || !b) {
        return false;
    }
    if (a->year != b->year || a->month != b->month || a->day != b->day) {
        return false;
    }
    const bool aTime = a->hasTimeOfDay();
    const bool bTime = b->hasTimeOfDay();
    if (aTime != bTime) {
        return false;
    }
    if (!aTime) {
        return true;
    }
    return a->hour == b->hour && a->minute == b->minute && a->second.value_or(0) == b->second.value_or(0);
}

// 17 significant digits keep distinct doubles distinct in a signature; a missing value becomes the
// empty string.
QString numberText(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'g', 17) : QString();
}

// Fields are joined in a fixed order, and the signature lists are compared in order, so a
// reordered alarm list counts as a change.
QString alarmSignature(const ReminderAlarmPayload &alarm)
{
    const auto &location = alarm.location;
    return QStringList {
        alarm.kind,
        alarm.absolute_date.value_or(QString()),
        numberText(alarm.relative_offset_seconds),
        alarm.proximity.value_or(QString()),
        location ? location->title.value_or(QString()) : QString(),
        location ? numberText(location->latitude) : QString(),
        location ? numberText(location->longitude) : QString(),
        location ? numberText(location->radius_meters) : QString(),
        alarm.source_alarm_id.value_or(QString()),
    }
        .join(u'|');
}

// Stored alarms go through ReminderMapper::mapAlarms, so they are compared in the same payload
// form as incoming ones; when nothing maps, the list is empty.
QStringList alarmSignatures(const std::optional<std::vector<ReminderAlarm>> &alarms)
{
    QStringList signatures;
    if (const auto payloads = ReminderMapper::mapAlarms(alarms)) {
        for (const auto &alarm : *payloads) {
            signatures.append(alarmSignature(alarm));
        }
    }
    return signatures;
}

// An absolute alarm stands on its own: it survives whatever the due date (another app may set one
// at any time, and dropping it here would delete it on the desktop and then on the service).
// Relative and location alarms need a timed due date to count from.
std::optional<QList<ReminderAlarmPayload>> reminderAlarmsAlignedWithDueDate(
    const std::optional<QList<ReminderAlarmPayload>> &alarms, const std::optional<DateComponents> &desiredDue,
    const GregorianCalendar &calendar)
{
    // No alarms in the payload gives nullopt, which updateReminderFields reads as leaving the
    // record's alarms untouched.
    if (!alarms) {
        return std::nullopt;
    }
    // A timed due date needs both a time of day and a date the calendar can resolve. Otherwise
    // every non-absolute alarm is dropped, for example a relative alarm on an all-day reminder.
    const bool timedDue = desiredDue && desiredDue->hasTimeOfDay() && calendar.date(*desiredDue);
    QList<ReminderAlarmPayload> kept;
    for (const auto &alarm : *alarms) {
        if (alarm.kind != u"absolute"_s) {
            if (timedDue) {
                kept.append(alarm);
            }
            continue;
        }
        // An absolute alarm whose date does not parse is dropped here, before alarmsForMutation
        // could reject it.
        if (alarm.absolute_date && DateFormatters::parseISO8601(*alarm.absolute_date)) {
            kept.append(alarm);
        }
    }
    return kept;
}

// An empty list gives nullopt, so a payload that sends no alarms clears them. Kinds other than
// relative and location are treated as absolute.
std::optional<std::vector<ReminderAlarm>> alarmsForMutation(const QList<ReminderAlarmPayload> &alarms)
{
    if (alarms.isEmpty()) {
        return std::nullopt;
    }
    std::vector<ReminderAlarm> result;
    for (const auto &payload : alarms) {
        if (payload.kind == u"relative"_s || payload.kind == u"location"_s) {
            // A missing offset becomes 0, meaning the alarm fires at the due time.
            ReminderAlarm alarm = ReminderAlarm::atOffset(payload.relative_offset_seconds.value_or(0));
            if (payload.kind == u"location"_s) {
                if (payload.location) {
                    StructuredLocation location;
                    location.title = payload.location->title.value_or(RemindersText::defaultLocationTitle);
                    // Coordinates are set only when latitude and longitude are both present.
                    if (payload.location->latitude && payload.location->longitude) {
                        location.geoLocation = StructuredLocation::Coordinate {
                            *payload.location->latitude, *payload.location->longitude};
                    }
                    if (payload.location->radius_meters) {
                        location.radius = *payload.location->radius_meters;
                    }
                    alarm.structuredLocation = location;
                }
                // Any proximity other than "leave", including a missing one, becomes Enter.
                alarm.proximity = payload.proximity == u"leave"_s ? ReminderAlarm::Proximity::Leave
                                                                  : ReminderAlarm::Proximity::Enter;
            }
            result.push_back(alarm);
            continue;
        }
        const auto at = payload.absolute_date ? DateFormatters::parseISO8601(*payload.absolute_date) : std::nullopt;
        if (!at) {
            throw SyncError::invalidRequest(RemindersText::errInvalidAbsoluteAlarm);
        }
        result.push_back(ReminderAlarm::atDate(*at));
    }
    return result;
}

// A payload repeats when it carries a rule object or a non-blank repeat type or summary.
bool hasRecurrence(const ReminderUpsertMutationPayload &payload)
{
    return payload.recurrence_rule.has_value() || trimmedOrNone(payload.repeat_type).has_value()
        || trimmedOrNone(payload.repeat_summary).has_value();
}

} // namespace

// With no desired due date, `want` is nullopt, so the record matches only when its own recurrence
// normalizes to nothing as well.
bool ReminderMonitor::recurrenceMatchesUpsert(const Reminder &item, const ReminderUpsertMutationPayload &payload,
    const std::optional<DateComponents> &desiredDueComponents) const
{
    const RecurrenceInfo current = recurrenceInfo(item, false);
    const auto have = normalizedRecurrenceDescriptor(current.type, current.summary);
    const auto want = desiredDueComponents ? normalizedRecurrenceDescriptor(payload.repeat_type, payload.repeat_summary)
                                           : std::nullopt;
    return have == want;
}

QCoro::Task<QString> ReminderMonitor::updateReminderFields(
    ReminderUpsertMutationPayload payload, bool refreshAfterWrite, bool forceSaveWhenRemoteIsNewer)
{
    const QString localID = payload.local_id.value_or(QString()).trimmed();
    // An empty id or one with the "tmp:" prefix starts from a blank Reminder and is always
    // written.
    const bool isNew = localID.isEmpty() || localID.startsWith(u"tmp:"_s);
    Reminder item = isNew ? Reminder {} : requireReminder(localID);

    const std::optional<QString> desiredNotes = trimmedOrNone(payload.notes);
    const std::optional<QString> desiredUrl = urlText(payload.url);

    // Blank text means no date; text that is present but does not parse throws invalidRequest with
    // the given error.
    const auto instant = [](const std::optional<QString> &text, const QString &error) -> std::optional<QDateTime> {
        const auto trimmed = trimmedOrNone(text);
        if (!trimmed) {
            return std::nullopt;
        }
        auto date = DateFormatters::parseISO8601(*trimmed);
        if (!date) {
            throw SyncError::invalidRequest(error);
        }
        return date;
    };
    const auto startAt = instant(payload.start_date, RemindersText::errInvalidStartDate);
    const auto dueAt = instant(payload.due_date, RemindersText::errInvalidDueDate);
    // Each date is told the way the reminder tells it now (another app's zone, UTC or floating
    // time), and a start the record adds the way the due date is: the service knows instants only.
    const auto &startForm = item.startDateComponents ? item.startDateComponents : item.dueDateComponents;
    // A missing has_due_time counts as timed.
    const bool dueHasTime = payload.has_due_time.value_or(true);
    std::optional<DateComponents> desiredStart;
    if (startAt) {
        desiredStart = componentsInFormOf(*startAt, payload.has_start_time.value_or(true), startForm);
    }
    std::optional<DateComponents> desiredDue;
    if (dueAt) {
        desiredDue = componentsInFormOf(*dueAt, dueHasTime, item.dueDateComponents);
    }
    // An active, repeating payload with a due date starts at that due date, replacing any start
    // the payload sent.
    const bool startsAtDue = payload.is_completed != true && hasRecurrence(payload) && dueAt;
    if (startsAtDue) {
        desiredStart = componentsInFormOf(*dueAt, dueHasTime, startForm);
    }
    // A rule's count counts from the record's own start; started at its due date here, the series
    // has the occurrences before that behind it.
    std::optional<std::vector<RecurrenceRule>> desiredRules;
    // Rules are built only when there is a due date; without one the record ends up with no rules.
    if (payload.recurrence_rule && dueAt) {
        desiredRules = recurrenceRulesForMutation(*payload.recurrence_rule, payload.repeat_summary);
        // Example: a count of 10 with weekly steps, a start of 1 May 9:00 and a due date of 15 May
        // 9:00. countedFrom finds 2 occurrences passed and leaves a count of 8.
        if (startsAtDue && startAt && *startAt < *dueAt) {
            desiredRules = countedFrom(std::move(desiredRules), *startAt, *dueAt, *desiredDue);
        }
    }
    const auto recurrenceMatches = [&] {
        return payload.recurrence_rule ? recurrenceRulesMatch(item.recurrenceRules, desiredRules)
                                       : recurrenceMatchesUpsert(item, payload, desiredDue);
    };
    // A missing priority is 0; values outside 0 to 9 throw.
    const qint64 desiredPriority = payload.priority.value_or(0);
    if (desiredPriority < 0 || desiredPriority > 9) {
        throw SyncError::invalidRequest(RemindersText::errInvalidPriority);
    }
    const auto desiredAlarms = reminderAlarmsAlignedWithDueDate(payload.alarms, desiredDue, calendar());
    const std::optional<ReminderList> target = resolveTargetCalendar(payload.list_id, payload.list_name);

    bool write = isNew;
    if (!isNew) {
        if (forceSaveWhenRemoteIsNewer) {
            bool remoteNewer = false;
            const auto remoteText = trimmedOrNone(payload.client_last_modified);
            const auto remote = remoteText ? DateFormatters::parseISO8601(*remoteText) : std::nullopt;
            if (remote) {
                // Remote counts as newer when the local record has no modification date or is more
                // than 500 ms older. For example, a local 10:00:00.000 against a remote
                // 10:00:00.400 is not newer; against 10:00:00.600 it is.
                remoteNewer = !item.lastModifiedDate || item.lastModifiedDate->msecsTo(*remote) > 500;
            }
            if (remoteNewer) {
                write = true;
                const QString title = item.title.isNull() ? payload.title : item.title;
                const QString local = item.lastModifiedDate ? item.lastModifiedDate->toUTC().toString(Qt::ISODateWithMs)
                                                            : RemindersText::valueNil;
                emitRepeatDiagnostic(RemindersText::repeatPrefix + u"cloud-write-forced local_id="_s + item.id
                    + u" title="_s + title + u" remote_last_modified="_s
                    + payload.client_last_modified.value_or(RemindersText::valueNil) + u" local_last_modified="_s
                    + local);
            }
        }
        if (!write) {
            // Without a target list, a change is seen only when the record has no list. Alarms are
            // compared only when the payload carried any, and both sides pass through
            // alarmsForMutation and mapAlarms so they meet in one form.
            write = item.title != payload.title || trimmedOrNone(item.notes) != desiredNotes
                || trimmedOrNone(item.url) != desiredUrl || !dateComponentsMatch(item.startDateComponents, desiredStart)
                || !dateComponentsMatch(item.dueDateComponents, desiredDue)
                || (target ? item.listId != target->id : item.listId.isEmpty()) || item.priority != desiredPriority
                || (desiredAlarms && alarmSignatures(item.alarms) != alarmSignatures(alarmsForMutation(*desiredAlarms)))
                || !recurrenceMatches();
        }
        if (!write) {
            // Nothing differs, so the existing id is returned without a save.
            co_return item.id;
        }
    }

    // A field that already says what the record says keeps its own value, down to what the
    // comparison passes over (the spaces around notes, what a rule holds beyond the record), since
    // that value may be another app's.
    const RecurrenceInfo currentRecurrence = recurrenceInfo(item, false);
    item.title = payload.title;
    if (trimmedOrNone(item.notes) != desiredNotes) {
        item.notes = desiredNotes;
    }
    item.url = desiredUrl;
    item.startDateComponents = desiredStart;
    item.dueDateComponents = desiredDue;
    if (desiredAlarms) {
        item.alarms = alarmsForMutation(*desiredAlarms);
    }
    // List precedence: the resolved target, then the record's existing list, then the store's
    // default for new reminders, then the first list, then a newly created one.
    if (target) {
        item.listId = target->id;
    } else if (item.listId.isEmpty()) {
        if (const auto fallback = m_eventStore.defaultListForNewReminders()) {
            item.listId = fallback->id;
        } else if (const auto lists = m_eventStore.lists(); !lists.empty()) {
            item.listId = lists.front().id;
        } else {
            // A store made afresh (a new reminders file) holds no list yet: it gets the one a
            // reminders database starts with, which serves as the default from then on.
            item.listId = (co_await createList(RemindersText::defaultListName, false)).first;
        }
    }
    item.priority = static_cast<int>(desiredPriority);
    // Without a rule object, rules are rebuilt from the repeat descriptor only when it changed. A
    // descriptor that yields no rules leaves the list empty, and a missing due date always clears
    // the rules.
    if (!payload.recurrence_rule) {
        const auto wanted = normalizedRecurrenceDescriptor(payload.repeat_type, payload.repeat_summary);
        const auto current = normalizedRecurrenceDescriptor(currentRecurrence.type, currentRecurrence.summary);
        if (wanted != current) {
            emitRepeatDiagnostic(RemindersText::repeatPrefix + u"android-write-request local_id="_s
                + payload.local_id.value_or(RemindersText::valueNew) + u" title="_s + payload.title + u" old="_s
                + recurrenceDescriptorString(currentRecurrence.type, currentRecurrence.summary) + u" new="_s
                + recurrenceDescriptorString(payload.repeat_type, payload.repeat_summary));
        }
        if (!item.dueDateComponents) {
            item.recurrenceRules.clear();
        } else if (wanted != current) {
            item.recurrenceRules = recurrenceRulesForMutation(payload.repeat_type, payload.repeat_summary)
                                       .value_or(std::vector<RecurrenceRule> {});
        }
    } else if (!item.dueDateComponents) {
        item.recurrenceRules.clear();
    } else if (!recurrenceMatches()) {
        item.recurrenceRules = std::move(desiredRules).value_or(std::vector<RecurrenceRule> {});
    }

    // For a new record, the id returned is the one the store assigns on save.
    const Reminder saved = committing([&] { return m_eventStore.saveReminder(item, commitsEachWrite()); });
    const RecurrenceInfo savedRecurrence = recurrenceInfo(saved, false);
    emitRepeatDiagnostic(RemindersText::repeatPrefix + u"android-write-applied local_id="_s + saved.id + u" title="_s
        + (saved.title.isNull() ? RemindersText::valueNil : saved.title) + u" recurrence="_s
        + recurrenceDescriptorString(savedRecurrence.type, savedRecurrence.summary) + u" raw="_s
        + (saved.recurrenceRules.empty() ? RemindersText::valueNil
                                         : recurrenceDebugDescriptor(saved.recurrenceRules.front())));
    if (refreshAfterWrite) {
        co_await refresh(RemindersText::reasonAndroidWrite);
    }
    co_return saved.id;
}

// Steps from the due day until the first instant strictly after completionDate, returning it with
// the step count. For example, with a weekly series due 1 May 9:00 completed on 10 May, step 1
// gives 8 May (not after) and step 2 gives 15 May 9:00, so passed is 2. It needs a resolvable due
// date with year, month and day, plus a repeat type.
std::optional<ReminderMonitor::NextOccurrenceStep> ReminderMonitor::nextOccurrenceAfter(
    const Reminder &item, const QDateTime &completionDate) const
{
    if (!item.dueDateComponents) {
        return std::nullopt;
    }
    const DateComponents &dueComponents = *item.dueDateComponents;
    if (!calendar().date(dueComponents) || !dueComponents.year || !dueComponents.month || !dueComponents.day) {
        return std::nullopt;
    }
    const RecurrenceInfo info = recurrenceInfo(item, true);
    if (!info.type) {
        return std::nullopt;
    }
    const QString type = normalizedRepeatType(info.type);

    // The series is walked on plain dates at its own wall-clock time, in the zone it is told in,
    // converted once per step: a daylight-saving change, here or in that zone, leaves the time of
    // day alone.
    const GregorianCalendar series(zoneOf(dueComponents));
    QDate day(*dueComponents.year, *dueComponents.month, *dueComponents.day);
    const QTime timeOfDay(
        dueComponents.hour.value_or(0), dueComponents.minute.value_or(0), dueComponents.second.value_or(0));
    std::optional<NextOccurrenceStep> next;
    for (int step = 1; step <= kMaxRecurrenceSteps; ++step) {
        // A step that cannot be taken ends the walk with no result.
        const auto steppedDay = m_next.nextDueDayForSingleRecurrenceStep(day, type, info.summary);
        if (!steppedDay) {
            return std::nullopt;
        }
        const QDateTime stepped = series.instant(*steppedDay, timeOfDay);
        // An instant the series zone cannot form also ends the walk with no result.
        if (!stepped.isValid()) {
            return std::nullopt;
        }
        if (stepped > completionDate) {
            next = NextOccurrenceStep {stepped, step};
            break;
        }
        day = *steppedDay;
    }
    // End rules are checked only on the record's first rule; with no rules there is nothing to end
    // the series.
    if (!next || item.recurrenceRules.empty()) {
        return next;
    }
    // A series that has ended has no next occurrence: by date, where the end is a day, not an
    // instant (an occurrence on the end day itself, at any time, still belongs to the series), or
    // by count, where the occurrences passed used the count up.
    const auto &end = item.recurrenceRules.front().end;
    if (end && end->endDate) {
        const GregorianCalendar reminderCalendar(reminderZone(item));
        if (reminderCalendar.localDate(next->due) > reminderCalendar.localDate(*end->endDate)) {
            return std::nullopt;
        }
    } else if (end && end->occurrenceCount > 0 && next->passed >= end->occurrenceCount) {
        return std::nullopt;
    }
    return next;
}

// Only the first rule's count changes, and only when it has no end date. For example, a count of 5
// with 2 passed becomes 3; after nextOccurrenceAfter's check the result stays at least 1.
std::vector<RecurrenceRule> ReminderMonitor::rulesAfter(std::vector<RecurrenceRule> rules, int passed)
{
    // A count counts from the series' start: once the start has moved on, the occurrences left
    // are what it counts.
    if (!rules.empty() && rules.front().end && !rules.front().end->endDate && rules.front().end->occurrenceCount > 0) {
        rules.front().end->occurrenceCount -= passed;
    }
    return rules;
}

std::optional<std::vector<RecurrenceRule>> ReminderMonitor::countedFrom(
    std::optional<std::vector<RecurrenceRule>> rules, const QDateTime &from, const QDateTime &to,
    const DateComponents &form) const
{
    if (!rules || rules->empty()) {
        return rules;
    }
    auto &end = rules->front().end;
    if (!end || end->endDate || end->occurrenceCount <= 0) {
        return rules;
    }
    // Walked from `from` without an end; only a `to` that is one of its occurrences says how many
    // lie before it.
    Reminder series;
    series.recurrenceRules = *rules;
    series.recurrenceRules.front().end.reset();
    series.dueDateComponents = componentsInFormOf(from, form.hasTimeOfDay(), form);
    // Searching from one second before `to` lets an occurrence exactly at `to` be the one found; a
    // match is checked to the second.
    const auto next = nextOccurrenceAfter(series, to.addSecs(-1));
    if (next && next->due.toSecsSinceEpoch() == to.toSecsSinceEpoch()) {
        // The count never drops below 1.
        end->occurrenceCount = std::max(1, end->occurrenceCount - next->passed);
    }
    return rules;
}

// The detached reminder omits URL, start, alarms and completion; callers that want them copy them
// over.
std::optional<Reminder> ReminderMonitor::makeDetachedNextRecurringReminderIfNeeded(
    const Reminder &item, const QDateTime &completionDate) const
{
    const auto next = nextOccurrenceAfter(item, completionDate);
    if (!next) {
        return std::nullopt;
    }
    Reminder detached;
    detached.listId = item.listId;
    detached.title = item.title;
    detached.notes = item.notes;
    detached.priority = item.priority;
    detached.recurrenceRules = rulesAfter(item.recurrenceRules, next->passed);
    detached.dueDateComponents
        = componentsInFormOf(next->due, item.dueDateComponents->hasTimeOfDay(), item.dueDateComponents);
    return detached;
}

// When the form is missing or differs in whether it has a time, the components come from the
// monitor's own calendar with no zone name. Otherwise they are computed in the form's zone and
// carry its zone name.
DateComponents ReminderMonitor::componentsInFormOf(
    const QDateTime &instant, bool withTimeOfDay, const std::optional<DateComponents> &form) const
{
    // A form speaks for a date of its own kind only: a time of day told in another zone says
    // nothing of the day a date without one falls on here.
    if (!form || form->hasTimeOfDay() != withTimeOfDay) {
        return calendar().components(instant, withTimeOfDay);
    }
    auto components = GregorianCalendar(zoneOf(*form)).components(instant, withTimeOfDay);
    components.timeZone = form->timeZone;
    return components;
}

// A missing or invalid zone name falls back to the calendar's zone.
QTimeZone ReminderMonitor::zoneOf(const DateComponents &components) const
{
    if (components.timeZone) {
        const QTimeZone zone(components.timeZone->toUtf8());
        if (zone.isValid()) {
            return zone;
        }
    }
    return calendar().timeZone();
}

// The due date's zone comes first; if that zone name is invalid, zoneOf falls back to the
// calendar, not to item.timeZone.
QTimeZone ReminderMonitor::reminderZone(const Reminder &item) const
{
    if (item.dueDateComponents && item.dueDateComponents->timeZone) {
        return zoneOf(*item.dueDateComponents);
    }
    if (item.timeZone) {
        const QTimeZone zone(item.timeZone->toUtf8());
        if (zone.isValid()) {
            return zone;
        }
    }
    return calendar().timeZone();
}

// Returns the new next-occurrence id only when completing a recurring reminder that has a next
// occurrence. If the state already matches, nothing is written, but the refresh still runs.
// Reopening does not restore rules that an earlier completion cleared.
QCoro::Task<std::optional<QString>> ReminderMonitor::setReminderCompletion(
    QString localID, bool isCompleted, std::optional<QDateTime> completionDateOverride, bool refreshAfterWrite)
{
    Reminder item = requireReminder(localID);
    std::optional<QString> result;
    if (item.completed != isCompleted) {
        const QDateTime completionDate = completionDateOverride.value_or(m_clock.now());
        if (!isCompleted) {
            item.completed = false;
            item.completionDate.reset();
            committing([&] { m_eventStore.saveReminder(item, commitsEachWrite()); });
        } else if (auto next = makeDetachedNextRecurringReminderIfNeeded(item, completionDate)) {
            item.recurrenceRules.clear();
            item.completed = true;
            item.completionDate = completionDate;
            // Both saves land in one commit or not at all: a failure drops the staged completion,
            // so the reminder stays active and recurring.
            result = committing([&] {
                m_eventStore.saveReminder(item, false);
                return m_eventStore.saveReminder(*next, commitsEachWrite()).id;
            });
        } else {
            item.completed = true;
            item.completionDate = completionDate;
            committing([&] { m_eventStore.saveReminder(item, commitsEachWrite()); });
        }
    }
    if (refreshAfterWrite) {
        co_await refresh(RemindersText::reasonAndroidWrite);
    }
    co_return result;
}

// The series record keeps its id and moves to the next occurrence, while a new record holds the
// completed occurrence; its id is returned. A reminder that is already completed is left alone.
// With no rules or no next occurrence, the series itself is marked completed and nullopt is
// returned.
QCoro::Task<std::optional<QString>> ReminderMonitor::completeOccurrence(QString localID, QDateTime completionDate)
{
    Reminder series = requireReminder(localID);
    if (series.completed) {
        co_return std::nullopt;
    }
    const auto next = series.recurrenceRules.empty() ? std::nullopt : nextOccurrenceAfter(series, completionDate);
    if (!next) {
        series.completed = true;
        series.completionDate = completionDate;
        committing([&] { m_eventStore.saveReminder(series, commitsEachWrite()); });
        co_return std::nullopt;
    }
    Reminder occurrence;
    occurrence.listId = series.listId;
    occurrence.title = series.title;
    occurrence.notes = series.notes;
    occurrence.url = series.url;
    occurrence.priority = series.priority;
    occurrence.timeZone = series.timeZone;
    occurrence.startDateComponents = series.startDateComponents;
    occurrence.dueDateComponents = series.dueDateComponents;
    occurrence.completed = true;
    occurrence.completionDate = completionDate;

    // The start keeps its distance to the due date, told in the due date's zone.
    const auto &due = *series.dueDateComponents;
    const bool timed = due.hasTimeOfDay();
    if (series.startDateComponents) {
        const GregorianCalendar wall(zoneOf(due));
        const auto dueAt = calendar().date(due);
        const auto startAt = calendar().date(*series.startDateComponents);
        if (dueAt && startAt) {
            const QDateTime naiveDue(wall.localDate(*dueAt), wall.localTime(*dueAt), QTimeZone::utc());
            const QDateTime naiveStart(wall.localDate(*startAt), wall.localTime(*startAt), QTimeZone::utc());
            const QDateTime naiveNext(wall.localDate(next->due), wall.localTime(next->due), QTimeZone::utc());
            // The gap is measured between wall-clock times placed in UTC, so a zone offset change
            // does not stretch it. For example, a due date of 10 May 9:00, a start of 8 May 9:00
            // and a next due of 17 May 9:00 give a start of 15 May 9:00.
            const QDateTime movedStart = naiveNext.addSecs(naiveDue.secsTo(naiveStart));
            series.startDateComponents = componentsInFormOf(wall.instant(movedStart.date(), movedStart.time()),
                series.startDateComponents->hasTimeOfDay(), series.startDateComponents);
        }
    }
    series.dueDateComponents = componentsInFormOf(next->due, timed, series.dueDateComponents);
    // The remaining count shrinks by the steps the series just moved past.
    series.recurrenceRules = rulesAfter(std::move(series.recurrenceRules), next->passed);
    // Both land in one commit or not at all.
    const QString done = committing([&] {
        QString id = m_eventStore.saveReminder(occurrence, false).id;
        m_eventStore.saveReminder(series, commitsEachWrite());
        return id;
    });
    co_return done;
}

QCoro::Task<void> ReminderMonitor::deleteReminder(QString localID, bool refreshAfterWrite)
{
    // The record is looked up before the removal, so the id removed is the stored one.
    const Reminder item = requireReminder(localID);
    committing([&] { m_eventStore.removeReminder(item.id, commitsEachWrite()); });
    if (refreshAfterWrite) {
        co_await refresh(RemindersText::reasonAndroidWrite);
    }
}

} // namespace quorvin

/*
 * Turns local reminders into records for comparing completed reminders during cleanup.
 * fromReminders maps each list id to its title, then hands each reminder to from. from keeps only
 * completed reminders with a non-blank id and builds a signature from the list name, title, due
 * date string and completion date string.
 */
#include "activity/LocalCompletedRecord.h"

#include "activity/CompletedReminderCleanupCandidate.h"
#include "model/ReminderPayload.h"
#include "reminders/GregorianCalendar.h"

#include <QHash>

namespace quorvin {

std::optional<LocalCompletedRecord> LocalCompletedRecord::from(
    const Reminder &reminder, const QString &listName, const GregorianCalendar &calendar)
{
    // The id is trimmed before the emptiness test, so an id of only spaces counts as no id.
    const QString localID = reminder.id.trimmed();
    if (!reminder.completed || localID.isEmpty()) {
        return std::nullopt;
    }
    LocalCompletedRecord record;
    record.localID = localID;
    record.listName = listName;
    record.title = reminder.title;
    if (reminder.dueDateComponents) {
        record.dueDateString = ReminderPayload::isoString(calendar.date(*reminder.dueDateComponents));
    }
    record.completionDateString = ReminderPayload::isoString(reminder.completionDate);
    record.signature = CompletedReminderCleanupCandidate::signatureOf(
        record.listName, record.title, record.dueDateString, record.completionDateString);
    return record;
}

QList<LocalCompletedRecord> LocalCompletedRecord::fromReminders(const std::vector<ReminderRecord> &reminders,
    const std::vector<ReminderList> &lists, const GregorianCalendar &calendar)
{
    QHash<QString, QString> listNames;
    for (const auto &list : lists) {
        listNames.insert(list.id, list.title);
    }
    QList<LocalCompletedRecord> records;
    for (const Reminder &reminder : reminders) {
        // A reminder whose list id is missing from lists gets an empty name from QHash::value, and
        // it still yields a record.
        if (auto record = from(reminder, listNames.value(reminder.listId), calendar)) {
            records.append(std::move(*record));
        }
    }
    return records;
}

} // namespace quorvin

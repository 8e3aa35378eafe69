#pragma once

#include "platform/reminderstore/Reminder.h"

#include <memory>
#include <utility>
#include <vector>

namespace quorvin {

// One version of a reminder as the store keeps it: made once and never changed, and shared by all
// that hold that version (the store, the file's encoder, the monitor's last mapping). A large store
// is then held once however many of them keep it, and whether a reminder is still the version one
// of them kept is told by its address, without comparing every field.
//
// It reads as the reminder it holds (`record->title`, or as a `const Reminder &`), and compares by
// value: two records are equal when their reminders are, whether or not they are one version.
class ReminderRecord {
public:
    ReminderRecord(Reminder reminder)
        : m_reminder(std::make_shared<const Reminder>(std::move(reminder)))
    {
    }

    const Reminder &operator*() const { return *m_reminder; }
    const Reminder *operator->() const { return m_reminder.get(); }
    operator const Reminder &() const { return *m_reminder; }

    // Whether both are the very same version, not merely equal.
    bool sameVersion(const ReminderRecord &other) const { return m_reminder == other.m_reminder; }

    friend bool operator==(const ReminderRecord &a, const ReminderRecord &b)
    {
        return a.sameVersion(b) || *a.m_reminder == *b.m_reminder;
    }
    friend bool operator==(const ReminderRecord &a, const Reminder &b) { return *a.m_reminder == b; }

private:
    std::shared_ptr<const Reminder> m_reminder;
};

inline std::vector<ReminderRecord> recordsOf(std::vector<Reminder> reminders)
{
    std::vector<ReminderRecord> records;
    records.reserve(reminders.size());
    for (auto &reminder : reminders) {
        records.emplace_back(std::move(reminder));
    }
    return records;
}

} // namespace quorvin

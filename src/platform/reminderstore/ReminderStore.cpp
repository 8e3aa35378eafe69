/*
 * Picks the list that keeps reminders a departing list must not take. The public overload feeds
 * the store's own default list and lists into the protected one. The protected one applies the
 * rule to whatever lists it is given: first the default, if it qualifies, then the first
 * qualifying list in order.
 */
#include "platform/reminderstore/ReminderStore.h"

#include <algorithm>

namespace quorvin {

std::optional<ReminderList> ReminderStore::keepingList(const std::function<bool(const ReminderList &)> &canTake) const
{
    const auto defaultList = defaultListForNewReminders();
    return keepingList(defaultList ? std::optional<QString>(defaultList->id) : std::nullopt, lists(), canTake);
}

std::optional<ReminderList> ReminderStore::keepingList(const std::optional<QString> &defaultListId,
    const std::vector<ReminderList> &lists, const std::function<bool(const ReminderList &)> &canTake) const
{
    // A list qualifies only when it can be written into now and the caller's test accepts it.
    const auto takes = [&](const ReminderList &list) { return canWriteInto(list.id) && canTake(list); };
    if (defaultListId) {
        const auto found = std::find_if(
            lists.cbegin(), lists.cend(), [&](const ReminderList &list) { return list.id == *defaultListId; });
        if (found != lists.cend() && takes(*found)) {
            return *found;
        }
    }
    // A default that failed the test is skipped here too. Absent when no list qualifies, an empty
    // vector included.
    const auto other = std::find_if(lists.cbegin(), lists.cend(), takes);
    return other != lists.cend() ? std::optional<ReminderList>(*other) : std::nullopt;
}

} // namespace quorvin

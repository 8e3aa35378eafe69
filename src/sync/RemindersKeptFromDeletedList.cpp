/*
 * Writes one activity-log entry for reminders kept from a deleted list: its name, which side
 * deleted it, how many were kept, where they went, and their titles.
 */
#include "sync/RemindersKeptFromDeletedList.h"

#include "activity/ActivityLog.h"
#include "activity/Strings.h"
#include "sync/Strings.h"

namespace quorvin {

void RemindersKeptFromDeletedList::log(ActivityLog &activityLog) const
{
    // With no kept reminders there is nothing to report, so no entry is written.
    if (titles.isEmpty()) {
        return;
    }
    // Any side other than the service means this machine deleted the list.
    const auto &middle = deletedOn == DeletedOn::Service ? SyncText::activityListDeletedKeptMiddle
                                                         : SyncText::activityListDeletedHereMiddle;
    activityLog.appendActivityLog(ActivityText::categorySync,
        SyncText::activityListDeletedKeptPrefix + listName + middle + QString::number(titles.size())
            + SyncText::activityListDeletedKeptMovedTo + keptIn + SyncText::activityListDeletedKeptSuffix,
        titles);
}

} // namespace quorvin

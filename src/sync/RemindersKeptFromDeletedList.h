#pragma once

#include <QString>
#include <QStringList>

namespace quorvin {

class ActivityLog;

// Reminders a deleted list must not take (put there by another device, or held by the service
// after the list went) moved to the list that keeps them: the activity log names the list, the
// side that deleted it, where they went and which they are.
struct RemindersKeptFromDeletedList {
    enum class DeletedOn { Service, ThisMachine };
    DeletedOn deletedOn;
    QString listName;
    QString keptIn;
    QStringList titles;

    void log(ActivityLog &activityLog) const;
};

} // namespace quorvin

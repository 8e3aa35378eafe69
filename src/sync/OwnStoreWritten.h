#pragma once

#include "matching/HeldContent.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace quorvin {

// What this machine wrote to the store in one stretch of writes: the reminders and lists it wrote
// or removed, and, where known, what each one held once written (a reminder's content hash, a
// list's name). A change read later that holds just that is the write's echo; one that holds
// anything else is somebody else's. Where it is not known (a removal, a move), any change of the
// id is taken for the write's.
struct OwnStoreWritten {
    QSet<QString> reminderIDs;
    QSet<QString> listIDs;
    QHash<QString, HeldContent> reminderContents;
    QHash<QString, QString> listNames;
};

} // namespace quorvin

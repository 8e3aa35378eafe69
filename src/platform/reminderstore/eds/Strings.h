#pragma once

#include <QString>

namespace quorvin::EdsText {

// The setting that picks the reminder store: "eds" (the desktop's task database) or "json" (the
// JSON file); anything else, or nothing, lets the session decide.
inline const QString storeKey = QStringLiteral("Quorvin.ReminderStore");
inline const QString storeTaskDatabase = QStringLiteral("eds");
inline const QString storeJsonFile = QStringLiteral("json");

// The bus name of the task database's registry of lists and accounts.
inline const QString registryBusName = QStringLiteral("org.gnome.evolution.dataserver.Sources5");

// Why a call to the database failed when it was cut off: its deadline (with the seconds waited),
// or a quit that does not wait.
inline const QString noAnswerWithin = QStringLiteral("the task database did not answer within %1 s");
inline const QString abandoned = QStringLiteral("the task database was let go of at quit");

// The built-in source of lists kept on this computer.
inline const QString localSourceId = QStringLiteral("local-stub");

// Which database the store on the desktop's task database is, whatever lists it holds.
inline const QString databaseIdentity = QStringLiteral("task-database");

// A task another app moved into a list as this store removed it: kept (the task, where).
inline const QString takenByRemovalKept
    = QStringLiteral("Task \"%1\" went with a task list removed as another app put it there; it is kept in \"%2\"");

// Tasks another app put into a list as this store removed it, which it had not read: kept in
// another list (the removed list, how many, where), or the reason the removal fails.
inline const QString unreadTasksKept
    = QStringLiteral("Task list \"%1\" held %2 tasks not read yet as it was removed; they are kept in \"%3\"");
inline const QString unreadTasksNowhere
    = QStringLiteral("Task list \"%1\" holds tasks not read yet and no other list can take them");
inline const QString unreadTasksRefused
    = QStringLiteral("Task list \"%1\" holds tasks not read yet that \"%2\" does not take");

} // namespace quorvin::EdsText

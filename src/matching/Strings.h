#pragma once

#include <QString>

// Exact texts of the matching layer: the user defaults keys of the cloud-side sync state.
namespace quorvin::MatchingText {

inline const QString keyPullCursor = QStringLiteral("Quorvin.CloudPullCursor");
inline const QString keyPushCursor = QStringLiteral("Quorvin.CloudPushCursor");
inline const QString keyReminderMap = QStringLiteral("Quorvin.CloudReminderMap");
inline const QString keyListMap = QStringLiteral("Quorvin.CloudListMap");
inline const QString keyRemoteSourceIdentityMap = QStringLiteral("Quorvin.RemoteSourceIdentityMap");
inline const QString keyRemoteServerIDs = QStringLiteral("Quorvin.RemoteServerIDs");
inline const QString keyRemoteListMap = QStringLiteral("Quorvin.RemoteListMap");
inline const QString keyRemoteCompletedServerIDs = QStringLiteral("Quorvin.RemoteCompletedServerIDs");
inline const QString keyRemoteIdentityCacheVersion = QStringLiteral("Quorvin.RemoteIdentityCacheVersion");
inline const QString keyCompletionCopies = QStringLiteral("Quorvin.CompletionCopiesAwaitingUpload");
inline const QString keyReminderStoreIdentity = QStringLiteral("Quorvin.ReminderStoreIdentity");
inline const QString keyReminderStoreMarks = QStringLiteral("Quorvin.ReminderStoreMarks");
inline const QString keyReminderStorePartsGoneBack = QStringLiteral("Quorvin.ReminderStorePartsGoneBack");
inline const QString keyRemindersLostByDatabase = QStringLiteral("Quorvin.RemindersLostByDatabase");

// Diagnostic lines of the mapping journal; each is followed by the file's own error text, the
// skipped one by the count, its middle text and the journal's path.
inline const QString logJournalUnreadable = QStringLiteral("Cloud mapping journal unreadable: ");
inline const QString logJournalAppendFailed = QStringLiteral("Cloud mapping journal append failed: ");
inline const QString logJournalNotShortened = QStringLiteral("Cloud mapping journal not shortened: ");
inline const QString logJournalSkippedPrefix = QStringLiteral("Cloud mapping journal skipped ");
inline const QString logJournalSkippedMiddle = QStringLiteral(" unreadable lines of ");
// The same for the file of uploads in doubt.
inline const QString logUploadsInDoubtUnreadable = QStringLiteral("Cloud uploads in doubt unreadable: ");
inline const QString logUploadsInDoubtNotWritten = QStringLiteral("Cloud uploads in doubt not written: ");

// How an empty cursor shows in the cursor summary.
inline const QString noCursor = QStringLiteral("-");

} // namespace quorvin::MatchingText

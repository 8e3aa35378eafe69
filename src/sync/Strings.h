/*
 * Holds every fixed text the sync engine writes as inline const QString values built with
 * QStringLiteral, so each file that includes the header gets one shared object per name. Callers
 * build lines by concatenation: a Prefix, a runtime value, then the matching Middle, Suffix or
 * field constant. For example, runCloudSync joins logPassFailedPrefix, the trigger,
 * logPassFailedDescription and the error description into one log line. Some constants are machine
 * values rather than prose, such as pause reasons, count states, keys and triggers, so editing
 * them changes what is stored or compared, not only what is read.
 */
#pragma once

#include <QString>

// Exact texts of the sync engine: status lines, activity entries, triggers and diagnostic lines.
// Texts that continue with a value end where the value is appended; the " name=" fields of the
// key=value diagnostic lines are shared by every line that has them.
namespace quorvin::SyncText {

// Status lines.
inline const QString statusNotYet = QStringLiteral("未发生");
inline const QString statusSyncing = QStringLiteral("同步中");
// The success and failure prefixes both end in an opening full-width parenthesis that statusSuffix
// closes, so a status line is prefix, caller's value, statusSuffix.
inline const QString statusSuccessPrefix = QStringLiteral("成功（");
inline const QString statusFailurePrefix = QStringLiteral("失败（");
inline const QString statusSuffix = QStringLiteral("）");
inline const QString startupFailed = QStringLiteral("启动失败");
// This is the log form of startupFailed: it ends with a full-width colon so the startup error's
// text can follow directly.
inline const QString logStartupFailedPrefix = QStringLiteral("启动失败：");
inline const QString attachmentSyncOff = QStringLiteral("图片同步已关闭");
inline const QString syncDone = QStringLiteral("云端同步完成");
inline const QString syncDoneCountsMatched = QStringLiteral("云端同步完成，条数一致");
inline const QString syncDoneCountsRetry = QStringLiteral("云端同步完成，条数验证待重试");
// runCloudSync passes this to markSyncFailure only when the account's handleCloudAccessFailure
// declines the error; a failure the account takes reports its line without this status.
inline const QString syncFailed = QStringLiteral("云端同步失败");
// runCloudSync hands this to recordCloudSyncPauseIfNeeded, together with pauseMissingTokenReason
// and pauseMissingTokenLog, each time a pass finds the account has no token.
inline const QString missingToken = QStringLiteral("缺少云同步令牌");
inline const QString manualRefreshFailed = QStringLiteral("手动刷新失败");
inline const QString logManualRefreshFailedPrefix = QStringLiteral("手动刷新失败：");
inline const QString rebuildFailed = QStringLiteral("重建云端失败");

// Pause.
inline const QString pauseMissingTokenReason = QStringLiteral("missing-token");
// The pass clears its last logged pause reason as soon as a token is present again, so
// pauseMissingTokenReason must stay a stable machine value rather than prose.
inline const QString pauseMissingTokenLog = QStringLiteral("云同步已暂停：缺少登录令牌，本地提醒事项已保留");
inline const QString pauseSummary = QStringLiteral("云同步已暂停");
inline const QString pauseDetailKept = QStringLiteral("本机任务已保留");

// What the app keeps of the reminder store beyond what it shows now (see ReminderStoreEvidence).
inline const QString keyReminderStoreEarlierMarks = QStringLiteral("Quorvin.ReminderStoreEarlierMarks");
// All four keys share the Quorvin. prefix and each names one kind of record kept about the
// reminder store; renaming a key stops it from matching anything kept under the old name.
inline const QString keyReminderListPlaces = QStringLiteral("Quorvin.ReminderListPlaces");
inline const QString keyReminderListsAwayWithAccount = QStringLiteral("Quorvin.ReminderListsAwayWithAccount");
inline const QString keyReminderDeletionsWaiting = QStringLiteral("Quorvin.ReminderDeletionsWaiting");

// Activity entries (the categories and the failure summary are the activity log's).
inline const QString activityRebuildStarted = QStringLiteral("已开始重建云端");
// The detail is activityRebuildDetailPrefix, the number of local reminders, then
// activityRebuildDetailSuffix; the prefix ends and the suffix begins with a space, so the count
// stands apart.
inline const QString activityRebuildDetailPrefix = QStringLiteral("将用这台 Mac 的 ");
inline const QString activityRebuildDetailSuffix = QStringLiteral(" 条任务重新生成云端数据");
inline const QString activityRebuildFailed = QStringLiteral("重建云端失败");
// A list deleted on the service whose reminders the service did not all take: where they went.
inline const QString activityListDeletedKeptPrefix = QStringLiteral("列表「");
// A kept-list entry reads activityListDeletedKeptPrefix, the list name, this middle, a count,
// activityListDeletedKeptMovedTo, the destination list name, and activityListDeletedKeptSuffix to
// close the corner bracket.
inline const QString activityListDeletedKeptMiddle = QStringLiteral("」已在云端删除，其中仍保留的 ");
inline const QString activityListDeletedKeptMovedTo = QStringLiteral(" 个任务已移至「");
inline const QString activityListDeletedKeptSuffix = QStringLiteral("」");
// This takes the place of activityListDeletedKeptMiddle for a list deleted here. Like that middle,
// it follows the list name and ends where a count is appended.
inline const QString activityListDeletedHereMiddle = QStringLiteral("」已在本机删除，其中其他设备新放入的 ");

// Count verification.
inline const QString countStateMatched = QStringLiteral("matched");
// countStateMatched and countStateMismatched are bare ASCII state values, unlike the display texts
// around them.
inline const QString countStateMismatched = QStringLiteral("mismatched");
// Two counts are appended: one after countMismatchPrefix, and one after countMismatchMiddle, which
// opens with a full-width semicolon to separate them.
inline const QString countMismatchPrefix = QStringLiteral("条数不一致：云端 ");
inline const QString countMismatchMiddle = QStringLiteral("；Reminders ");
// This opens a bracket that logCountMismatchText closes, giving the same bracketed shape the pass
// lines use for their trigger.
inline const QString logCountMismatchPrefix = QStringLiteral("云同步条数验证失败 [");

// ---- Diagnostics report and completed-reminder cleanup.
inline const QString missingBaseURL = QStringLiteral("缺少云端地址");
// The diagnostic upload writes one skip line per missing precondition, either the base URL or the
// token, and uploads nothing.
inline const QString logDiagnosticNoBaseURL = QStringLiteral("Diagnostic upload skipped: cloud base URL is empty");
inline const QString logDiagnosticNoToken = QStringLiteral("Diagnostic upload skipped: cloud auth token missing");
// diagnosticClientKind and diagnosticPlatform are fixed identifiers, not user-facing text.
inline const QString diagnosticClientKind = QStringLiteral("mqv");
inline const QString diagnosticPlatform = QStringLiteral("macos");
inline const QString diagnosticMonitorUnavailable = QStringLiteral("Reminder monitor unavailable");
// Stands in the report wherever the session token appeared.
inline const QString diagnosticRedacted = QStringLiteral("<redacted>");
// The report id follows logDiagnosticUploadedPrefix, then logDiagnosticUploadedCursor adds a
// second key=value field whose leading space separates it from the id.
inline const QString logDiagnosticUploadedPrefix = QStringLiteral("Diagnostic report uploaded id=");
inline const QString logDiagnosticUploadedCursor = QStringLiteral(" server_cursor=");
inline const QString activityDiagnosticUploaded = QStringLiteral("已上传诊断报告");
inline const QString activityDiagnosticUploadedDetail
    = QStringLiteral("上传内容：本机应用快照、Reminders 快照、映射表、云端游标、最近日志");
// The upload error's description follows the trailing colon and space.
inline const QString logDiagnosticFailedPrefix = QStringLiteral("Diagnostic report upload failed: ");
inline const QString diagnosticUploadFailed = QStringLiteral("诊断上传失败");
inline const QString activityDiagnosticFailed = QStringLiteral("诊断报告上传失败");
// A list that left this computer with its account: kept on the phone and the service.
inline const QString activityListAwayWithAccount = QStringLiteral("任务列表随账户离开本机，暂停同步");
inline const QString activityListBackWithAccount = QStringLiteral("任务列表随账户回到本机，恢复同步");
// This ends with a full-width colon, where the detail's value is appended.
inline const QString activityListDetailPrefix = QStringLiteral("列表：");
inline const QString activityListAwayDetailKept = QStringLiteral("手机与云端的任务保留，账户重新添加后继续同步");

// Each cleanup dry-run skip line names the single precondition that was missing, and no dry run
// happens.
inline const QString logCleanupDryRunNoMonitor
    = QStringLiteral("Completed cleanup dry-run skipped: reminder monitor unavailable");
inline const QString logCleanupDryRunNoBaseURL
    = QStringLiteral("Completed cleanup dry-run skipped: cloud base URL is empty");
inline const QString logCleanupDryRunNoToken
    = QStringLiteral("Completed cleanup dry-run skipped: cloud auth token missing");
inline const QString cleanupChecking = QStringLiteral("正在检查 Reminders 本地完成项...");
// The count of remote completed reminders that have neither source nor mapping is appended after
// count=.
inline const QString logCleanupWarningPrefix
    = QStringLiteral("Completed cleanup warning: remote completed reminders without source/mapping count=");
inline const QString cleanupDryRunFailed = QStringLiteral("完成项清理预检失败");
inline const QString cleanupDryRunFailedPrefix = QStringLiteral("完成项清理预检失败：");
inline const QString logCleanupDryRunFailedPrefix = QStringLiteral("Completed cleanup dry-run failed: ");
// These are skip lines for the delete step: one when the monitor is unavailable, and one when the
// dry run left no candidates.
inline const QString logCleanupDeleteNoMonitor
    = QStringLiteral("Completed cleanup delete skipped: reminder monitor unavailable");
inline const QString logCleanupDeleteNoCandidates
    = QStringLiteral("Completed cleanup delete skipped: no dry-run candidates");
// The deleting and deleted status texts each wrap the number of local completed reminders, placed
// between their Prefix and Suffix.
inline const QString cleanupDeletingPrefix = QStringLiteral("正在删除 ");
inline const QString cleanupDeletingSuffix = QStringLiteral(" 条本机多余完成项...");
inline const QString cleanupDeletedPrefix = QStringLiteral("已删除 ");
inline const QString cleanupDeletedSuffix = QStringLiteral(" 条本机多余完成项。");
// The number actually deleted follows count=.
inline const QString logCleanupDeletedPrefix
    = QStringLiteral("Completed cleanup deleted local completed reminders count=");
inline const QString cleanupDone = QStringLiteral("完成项清理完成");
inline const QString cleanupDeleteFailed = QStringLiteral("完成项清理删除失败");
inline const QString cleanupDeleteFailedPrefix = QStringLiteral("完成项清理删除失败：");
inline const QString logCleanupDeleteFailedPrefix = QStringLiteral("Completed cleanup delete failed: ");
// This trigger sits among the cleanup texts but is a trigger value like those under Triggers, not
// display text.
inline const QString triggerCompletedCleanup = QStringLiteral("completed-cleanup");
// These three are task names like those under the background-tasks heading, used in the line that
// reports an error a cleanup or diagnostics task let escape.
inline const QString taskDiagnosticsUpload = QStringLiteral("diagnostics upload");
inline const QString taskCleanupDryRun = QStringLiteral("completed cleanup dry run");
inline const QString taskCleanupDelete = QStringLiteral("completed cleanup delete");

// Triggers.
inline const QString triggerStartup = QStringLiteral("startup");
// A trigger is the value runCloudSync receives and puts between brackets in its pass lines. For
// example, "startup" gives logPassFailedPrefix + "startup" + logPassFailedDescription +
// description.
inline const QString triggerStartupBootstrap = QStringLiteral("startup-bootstrap");
// Appended to a pass's trigger for the profile refresh at its end.
inline const QString triggerProfileSuffix = QStringLiteral("-sync");
inline const QString triggerHealthFallback = QStringLiteral("realtime-health-fallback");
inline const QString triggerRealtimeWait = QStringLiteral("realtime-wait");
inline const QString triggerCountVerification = QStringLiteral("count-verification-request");
inline const QString triggerPullFollowUp = QStringLiteral("cloud-pull-local-followup");
inline const QString triggerLocalChangesDuringSync = QStringLiteral("local-changes-during-sync");
inline const QString triggerManualBootstrap = QStringLiteral("manual-bootstrap");
// Every trigger is lowercase and hyphenated with no spaces, unlike the task names below, which use
// spaces.
inline const QString triggerRetry = QStringLiteral("cloud-sync-retry");

// Names of the engine's background tasks, in the line that reports an error they let escape.
inline const QString taskRunner = QStringLiteral("cloud sync runner");
// Each name only labels the line for an escaped error, so changing one changes the log text and
// nothing else.
inline const QString taskSettingsRetry = QStringLiteral("settings write retry");
inline const QString taskStart = QStringLiteral("service start");
inline const QString taskHealthPoll = QStringLiteral("cloud health poll");
inline const QString taskRealtimeWait = QStringLiteral("cloud realtime wait");
inline const QString taskManualRefresh = QStringLiteral("manual refresh");
inline const QString taskRebuild = QStringLiteral("cloud rebuild");
inline const QString taskStop = QStringLiteral("service stop");
inline const QString taskRetry = QStringLiteral("cloud sync retry");
inline const QString taskCountVerificationForget = QStringLiteral("count verification forget");

// Fields of the diagnostic lines.
inline const QString fieldServerID = QStringLiteral(" server_id=");
// Every field begins with a space and ends with "=", so fields chain after any prefix. For
// example, logDuplicateDetectedPrefix + S + fieldLocalID + L reads "...server_id=S local_id=L".
inline const QString fieldListServerID = QStringLiteral(" list_server_id=");
inline const QString fieldLocalID = QStringLiteral(" local_id=");
inline const QString fieldMappedServerID = QStringLiteral(" mapped_server_id=");
inline const QString fieldMappedLocalID = QStringLiteral(" mapped_local_id=");
inline const QString fieldCompletedServerID = QStringLiteral(" completed_server_id=");
inline const QString fieldCompletedLocalID = QStringLiteral(" completed_local_id=");
inline const QString fieldOldLocalID = QStringLiteral(" old_local_id=");
inline const QString fieldNextLocalID = QStringLiteral(" next_local_id=");
// The kept and removed fields pair up in one line when some items stay and others go.
inline const QString fieldKept = QStringLiteral(" kept=");
inline const QString fieldRemoved = QStringLiteral(" removed=");
inline const QString fieldDuplicateCopy = QStringLiteral(" duplicate_copy=");
inline const QString fieldRemoteLastModified = QStringLiteral(" remote_last_modified=");
// Before the error description that ends a line.
inline const QString reasonSeparator = QStringLiteral(": ");
// Values written for what is absent.
inline const QString valueNil = QStringLiteral("<nil>");
// Each marker is written in place of a value so the line shows the absence explicitly, rather than
// leaving a field's "=" with nothing after it.
inline const QString valueNone = QStringLiteral("<none>");
inline const QString valueEmpty = QStringLiteral("<empty>");

// Refresh events.
inline const QString refreshSummaryUpserts = QStringLiteral(": +");
// A refresh summary is a name, refreshSummaryUpserts, the upsert count, refreshSummaryDeletions,
// then the deletion count. For example, 3 upserts and 1 deletion give "...: +3 / -1".
inline const QString refreshSummaryDeletions = QStringLiteral(" / -");
// The full refresh log line is "Refresh [" + a value + "] upserts=" + n + " deletions=" + n + "
// total=" + n + " cursor=" + the cursor, with each piece below adding its own leading space.
inline const QString logRefreshPrefix = QStringLiteral("Refresh [");
inline const QString logRefreshUpserts = QStringLiteral("] upserts=");
inline const QString logRefreshDeletions = QStringLiteral(" deletions=");
inline const QString logRefreshTotal = QStringLiteral(" total=");
inline const QString logRefreshCursor = QStringLiteral(" cursor=");

// Diagnostic lines of the pass.
inline const QString logPassStartPrefix = QStringLiteral("云同步开始 [");
// The start line closes the trigger's bracket and then points at the base URL with an arrow.
inline const QString logPassStartBaseURL = QStringLiteral("] -> ");
inline const QString logPassDonePrefix = QStringLiteral("云同步完成 [");
// The done line closes the bracket with the push cursor, and then adds the pull cursor as a second
// field.
inline const QString logPassDonePushCursor = QStringLiteral("] push_cursor=");
inline const QString logPassDonePullCursor = QStringLiteral(" pull_cursor=");
// runCloudSync builds its failure line as this prefix, the trigger, logPassFailedDescription, then
// the error description. The same line goes to the log and to syncFailureReported.
inline const QString logPassFailedPrefix = QStringLiteral("云同步失败 [");
inline const QString logPassFailedDescription = QStringLiteral("]：");
inline const QString logCountMismatchText = QStringLiteral("] ");
// runCloudSync writes this same fenced line in two cases: when the pass throws
// SyncStateFencedError, and when the account's token changed while the pass ran. In both cases the
// result stays NotRun.
inline const QString logPassFencedPrefix = QStringLiteral("Cloud sync pass ended after sync state reset [");
inline const QString logPassFencedSuffix = QStringLiteral("]");
// This line is written only when the pass failed while m_stopping is set; the result is left as
// NotRun and no failure is reported.
inline const QString logPassStoppedPrefix = QStringLiteral("Cloud sync pass stopped at a safe point for quit [");
inline const QString logPassStoppedSuffix = QStringLiteral("]");
inline const QString clearEmptyServer = QStringLiteral(
    "Cloud server is empty for current user -> clearing stale cursors and mappings before bootstrap upload");
// The number of local reminders being uploaded goes between the bootstrap prefix and suffix.
inline const QString logBootstrapPrefix = QStringLiteral("Cloud bootstrap detected -> uploading ");
inline const QString logBootstrapSuffix = QStringLiteral(" local reminders to empty server");
inline const QString logRestartApply
    = QStringLiteral("Process restarted -> applying full cloud snapshot before rebasing local push cursor");
// Two counts follow: one after reminders= and one after logRestartDeletionsLists.
inline const QString logRestartDeletionsPrefix
    = QStringLiteral("Process restarted -> applying cloud deletions since the last run reminders=");
inline const QString logRestartDeletionsLists = QStringLiteral(" lists=");
inline const QString logDeletedWhileClosedPrefix
    = QStringLiteral("Process restarted -> deleting cloud copies of reminders deleted here while closed count=");
// The local id of the list deleted while closed follows local_id=.
inline const QString logListDeletedWhileClosedPrefix
    = QStringLiteral("Process restarted -> deleting the cloud list of a list deleted here while closed local_id=");
inline const QString logSplitWhileClosedPrefix
    = QStringLiteral("Process restarted -> splitting repeating reminders completed here while closed count=");
// QStringLiteral joins the adjacent literals into one string, so this line ends at count= like the
// others.
inline const QString logLostAppWritesPrefix
    = QStringLiteral("Process restarted -> reminders the database lost while closed are missing locally, restoring "
                     "from the cloud count=");
inline const QString logLostByDatabasePrefix
    = QStringLiteral("Task database lost reminders it had taken -> restoring them from the cloud count=");
inline const QString logStoreWentBackPrefix
    = QStringLiteral("Reminder database went back since the last run -> its lost writes come from the cloud parts=");
// The held-list texts form a sequence: lists are held, then either shown again (rebased with a
// reminders count) or deleted once the lists have settled.
inline const QString logListsHeldPrefix
    = QStringLiteral("Mapped lists missing before the database's lists settled are held count=");
inline const QString logHeldListsShownPrefix
    = QStringLiteral("Held lists showed again -> rebasing on the cloud snapshot count=");
inline const QString logHeldListsShownReminders = QStringLiteral(" reminders=");
inline const QString logHeldListsMissingPrefix
    = QStringLiteral("Reminder database lists settled -> held lists still missing are deleted count=");
// The line is written when mapped lists leave with their account; it states that nothing is
// deleted on the cloud.
inline const QString logListsAwayWithAccountPrefix
    = QStringLiteral("Mapped lists left this computer with their account -> held, nothing deleted on the cloud count=");
// The new local id follows local_id=, then logHeldListJoinedHeld adds the held list's id.
inline const QString logHeldListJoinedPrefix
    = QStringLiteral("Held list showed again under another id -> it takes the held one's cloud list local_id=");
inline const QString logHeldListJoinedHeld = QStringLiteral(" held_local_id=");
inline const QString logCompletionCopyDeletedWithSeriesPrefix
    = QStringLiteral("Cloud series deleted -> the completed copy made here for it goes too server_id=");
inline const QString logCompletionCopiesHeldPrefix
    = QStringLiteral("Completed copies made here wait for the pull before they go up count=");
inline const QString logDeletedMeanwhilePrefix
    = QStringLiteral("Cloud item deleted on the server before its echo went up -> deleted here too server_id=");
// The line records the conflict's outcome, with the server id of the item the local edit kept.
inline const QString logEditAgainstDeletePrefix
    = QStringLiteral("Cloud edit/delete conflict: edited here, deleted on the server -> the edit wins server_id=");
inline const QString logSeriesContinuedHerePrefix
    = QStringLiteral("Cloud series completed here and not uploaded yet -> written on its next occurrence server_id=");
// The server id of the deleted item follows server_id=.
inline const QString logOrphanUploadDeletedPrefix = QStringLiteral(
    "Cloud upload without an answer made an item for a reminder deleted here since -> deleted server_id=");
inline const QString logHeldItemsSkippedPrefix = QStringLiteral("Cloud items of held lists left for later count=");
inline const QString logRestartFullUpload
    = QStringLiteral("Process restarted -> uploading full local snapshot after cloud rebase");
// The number of reconciled local reminders goes between logRestartUploadPrefix and
// logRestartUploadSuffix.
inline const QString logRestartUploadPrefix = QStringLiteral("Process restarted -> uploading ");
inline const QString logRestartUploadSuffix = QStringLiteral(" reconciled local reminders");
inline const QString logAlignedPrefix = QStringLiteral("Cloud recurring active due dates aligned locally count=");
// The retry delay in seconds goes between the prefix and the "s" suffix. For example, 30 gives
// "Cloud sync retry scheduled in 30s".
inline const QString logRetryScheduledPrefix = QStringLiteral("Cloud sync retry scheduled in ");
inline const QString logRetryScheduledSuffix = QStringLiteral("s");
// The trigger goes between the brackets, and the suffix explains why that pass waits instead of
// running.
inline const QString logWaitsForRetryPrefix = QStringLiteral("Cloud sync [");
inline const QString logWaitsForRetrySuffix = QStringLiteral("] is the failed pass's own; it waits for the retry");
// The push cursor the upload resumes from is appended after "cursor ".
inline const QString logLocalChangesDuringSync
    = QStringLiteral("Local changes arrived during cloud sync; continuing upload from cursor ");

// The push.
inline const QString logDeleteReminderAbsentPrefix = QStringLiteral("Cloud delete reminder already absent local_id=");
inline const QString logDeleteListAbsentPrefix = QStringLiteral("Cloud delete list already absent local_id=");
// The stale list mapping is logged with its local list id.
inline const QString logListMappingStalePrefix = QStringLiteral("Cloud list mapping stale local_id=");
// Followed by the local list id, the server id field and the server list's id.
inline const QString logListCreateAdoptedPrefix
    = QStringLiteral("Cloud list create without answer found on the server local_id=");
inline const QString logLocalCompletionUploadPrefix
    = QStringLiteral("Cloud recurring local completion upload active_server_id=");
// The local id goes between the prefix and the suffix. Each suffix begins with "; " and states the
// action taken.
inline const QString logIdentityMismatchPrefix = QStringLiteral("Cloud mapping identity mismatch local_id=");
inline const QString logIdentityMismatchSuffix = QStringLiteral("; creating separate server copy");
inline const QString logIdentityMissingPrefix = QStringLiteral("Cloud source identity missing remotely local_id=");
inline const QString logIdentityMissingSuffix = QStringLiteral("; creating server copy");
// When the server item is found by source identity, the local id is appended and the suffix says
// the item is updated instead of copied.
inline const QString logKnownRemotelyPrefix
    = QStringLiteral("Cloud upload found server item by source identity local_id=");
inline const QString logKnownRemotelySuffix = QStringLiteral("; updating it instead of creating a copy");
inline const QString logUpsertTargetMissingPrefix = QStringLiteral("Cloud upsert target missing remotely local_id=");
inline const QString logUpsertTargetMissingSuffix = QStringLiteral("; uploading as new server item");

// The apply.
inline const QString logReminderRefusedPrefix = QStringLiteral("Cloud reminder apply refused by the store server_id=");
inline const QString logReminderRefusedSuffix = QStringLiteral("; retried at the next pass");
inline const QString logReminderDeleteSkippedPrefix = QStringLiteral("Cloud reminder delete apply skipped server_id=");
inline const QString logListDeleteSkippedPrefix = QStringLiteral("Cloud list delete apply skipped server_id=");
// The reason texts are whole clauses with no separator of their own; reasonSeparator is the
// constant that goes before such a trailing text.
inline const QString reasonListKeptByStore
    = QStringLiteral("the reminder store cannot remove this list; it keeps the list and its reminders");
inline const QString reasonListHeld
    = QStringLiteral("its list is out of reach here; the deletion is applied when the list is back");
inline const QString reasonHeldListDeleted
    = QStringLiteral("the list is out of reach here and stays as it is; the cloud forgets it");
// The number of deletions that waited for the held list is appended after count=.
inline const QString logDeletionsThatWaitedPrefix
    = QStringLiteral("Held list back -> applying the cloud deletions of its reminders that waited count=");
inline const QString reasonListHoldsRemindersNotDeleted
    = QStringLiteral("the list holds reminders the service did not delete and there is no other list to keep them in");
// The recurring completed-copy lines each end with server_id=, where the copy's server id goes.
inline const QString logCompletedCopyRedundantPrefix
    = QStringLiteral("Cloud recurring completed copy redundant server_id=");
inline const QString logCompletedCopyDeleteRefusedPrefix
    = QStringLiteral("Cloud recurring completed copy delete refused, kept for the next pass server_id=");
inline const QString logCompletedOccurrenceDedupedPrefix
    = QStringLiteral("Cloud recurring completed occurrence deduped server_id=");
inline const QString logCompletedOccurrenceConsumedPrefix
    = QStringLiteral("Cloud recurring completed occurrence consumed server_id=");
// The match index line gives the item count, then the candidates and the full comparisons as
// further fields.
inline const QString logMatchIndexPrefix = QStringLiteral("Cloud match index items=");
inline const QString logMatchIndexCandidates = QStringLiteral(" candidates=");
inline const QString logMatchIndexFullComparisons = QStringLiteral(" full_comparisons=");
// The push cursor goes between the prefix and the suffix, marking where the follow-up upload
// continues.
inline const QString logPullPreservedPrefix
    = QStringLiteral("Cloud pull preserved pending local changes/identities at push cursor ");
inline const QString logPullPreservedSuffix = QStringLiteral(" for follow-up upload");

// Recurring completions.
inline const QString logCompletionCommandNoTargetPrefix
    = QStringLiteral("Cloud recurring completion command had no active local target server_id=");
inline const QString logCompletionCommandAppliedPrefix
    = QStringLiteral("Cloud recurring completion command applied server_id=");

// The local upsert.
inline const QString logDuplicateDetectedPrefix = QStringLiteral("Cloud duplicate detected server_id=");
// Followed by the server id, the local id field, the local id, the mapped server id field and the
// other server item's id.
inline const QString logSecondServerIDRefusedPrefix
    = QStringLiteral("Cloud reminder second server id refused server_id=");
// Followed by the local id, the server id field and the server id.
inline const QString logInterruptedCommitAdoptedPrefix
    = QStringLiteral("Cloud reminder of an interrupted commit is its pulled item local_id=");
// The local id follows local_id=, marking a reminder of an interrupted commit that is kept here as
// a copy and not uploaded.
inline const QString logInterruptedCommitCopyPrefix
    = QStringLiteral("Cloud reminder of an interrupted commit is a copy, not uploaded local_id=");
inline const QString logActiveDuplicateRemovedPrefix
    = QStringLiteral("Cloud recurring active duplicate removed server_id=");
inline const QString logMatchedExistingPrefix
    = QStringLiteral("Cloud reminder matched existing local reminder server_id=");
// The mapping lines end with server_id=. Callers can then close them with
// logUpdatingOriginalSuffix or logCreatingFreshSuffix, each of which begins with "; ".
inline const QString logMappingCompletionChangedPrefix
    = QStringLiteral("Cloud reminder mapping completion changed server_id=");
inline const QString logMappingCompletionMismatchPrefix
    = QStringLiteral("Cloud reminder mapping completion mismatch server_id=");
inline const QString logUpdatingOriginalSuffix = QStringLiteral("; updating original local reminder");
inline const QString logCreatingFreshSuffix = QStringLiteral("; creating a fresh local reminder");
inline const QString logSkippedStaleMappedPrefix
    = QStringLiteral("Cloud reminder skipped stale mapped remote server_id=");
inline const QString logLocalIDCompletionChangedPrefix
    = QStringLiteral("Cloud reminder local-id completion changed server_id=");
// Stale-remote skip lines come in two forms: one for an item reached through its mapping, one
// without a mapping.
inline const QString logSkippedStalePrefix = QStringLiteral("Cloud reminder skipped stale remote server_id=");
inline const QString logCompletionAppliedPrefix = QStringLiteral("Cloud recurring completion applied server_id=");
inline const QString logSkippedDeletedHerePrefix
    = QStringLiteral("Cloud reminder skipped, deleted locally and not uploaded yet server_id=");
// The line names the server id of the item whose remote edit came after the local delete.
inline const QString logEditWinsOverDeletePrefix
    = QStringLiteral("Cloud reminder edit-vs-delete conflict: edited remotely after the local delete server_id=");
inline const QString logUnansweredUploadFoundPrefix
    = QStringLiteral("Cloud upload without an answer found on the server server_id=");
inline const QString logEchoOfDeletedSkippedPrefix
    = QStringLiteral("Cloud upload skipped, unchanged here and deleted remotely local_id=");
// This string spans two literals joined into one, and ends at server_id=.
inline const QString logListDeleteMovedStrayPrefix = QStringLiteral(
    "Cloud list delete first moved a reminder this machine never had in the list to the default list server_id=");
// This line ends at list_server_id= rather than server_id=, so it takes the list's server id.
inline const QString logListDeleteHeldBackPrefix = QStringLiteral(
    "Cloud list delete held back: the list holds reminders this machine never had there and no other list to keep "
    "them in list_server_id=");
inline const QString logListDeleteKeptReminderPrefix = QStringLiteral(
    "Cloud list delete kept a reminder the service did not delete, moved to the default list server_id=");
inline const QString logListRenameKeptPrefix
    = QStringLiteral("Cloud list rename kept, renamed locally and not uploaded yet server_id=");
inline const QString logCompletedRemovedDuplicatesPrefix
    = QStringLiteral("Cloud completed reminder removed stale active duplicates server_id=");

// Restart reconciliation.
inline const QString logRestartPlanPrefix = QStringLiteral("Cloud restart reconciliation inspected=");
// These plan fields follow the same leading-space, trailing-equals shape as the shared fields but
// belong to the restart plan line only.
inline const QString logRestartPlanIdentityLookups = QStringLiteral(" identity_lookups=");
inline const QString logRestartPlanSemanticLookups = QStringLiteral(" semantic_lookups=");
inline const QString logRestartPlanMappingRepairs = QStringLiteral(" mapping_repairs=");
inline const QString logRestartPlanDuplicates = QStringLiteral(" duplicates=");
inline const QString logRestartPlanUploads = QStringLiteral(" uploads=");
inline const QString logRestartPlanAmbiguous = QStringLiteral(" ambiguous=");
// The count of ambiguous reminders goes between restartAmbiguousPrefix and restartAmbiguousSuffix.
inline const QString restartAmbiguousPrefix = QStringLiteral("重启对账发现 ");
inline const QString restartAmbiguousSuffix
    = QStringLiteral(" 条无法安全判定的本地提醒，已停止自动修改，请上传诊断报告");
// The number of duplicates removed goes between the removal prefix and suffix.
inline const QString logRestartDuplicatesRemovedPrefix = QStringLiteral("Cloud restart reconciliation removed ");
inline const QString logRestartDuplicatesRemovedSuffix = QStringLiteral(" strict recurring completion duplicates");

// Loops.
inline const QString logRealtimeStarted = QStringLiteral("Cloud realtime wait started (25s long-poll)");

// Maintenance.
inline const QString logRebuildNoMonitor = QStringLiteral("Manual cloud rebuild skipped: reminder monitor unavailable");
// Each rebuild skip line names its missing precondition; logRebuildRequested is the line written
// before the reminder snapshot is refreshed.
inline const QString logRebuildNoBaseURL = QStringLiteral("Manual cloud rebuild skipped: cloud base URL is empty");
inline const QString logRebuildRequested
    = QStringLiteral("Manual cloud rebuild requested -> refreshing Reminder snapshot first");
inline const QString logRebuildNoToken = QStringLiteral("Manual cloud rebuild skipped: cloud auth token missing");
inline const QString clearRebuild = QStringLiteral("Cloud rebuild generation reset before manual bootstrap upload");
// The number of local reminders the rebuild starts from goes between logRebuildResetPrefix and
// logRebuildResetSuffix.
inline const QString logRebuildResetPrefix = QStringLiteral("Cloud rebuild generation reset -> rebuilding from ");
inline const QString logRebuildResetSuffix = QStringLiteral(" local reminders");
// The rebuild error's description follows the colon and space.
inline const QString logRebuildFailedPrefix = QStringLiteral("Manual cloud rebuild failed: ");

} // namespace quorvin::SyncText

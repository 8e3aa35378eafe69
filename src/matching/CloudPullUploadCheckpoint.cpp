/*
 * Decides whether local changes the journal saw during a cloud pull's apply are more than the echo
 * of that apply's own writes. The constructor keeps only the pre-apply cursor and whether that
 * answer held changes. requiresLocalUpload then walks the observed reminders, deleted reminder
 * ids, lists and deleted list ids, and the first one the apply does not account for answers true.
 */
#include "matching/CloudPullUploadCheckpoint.h"

namespace quorvin {

CloudPullUploadCheckpoint::CloudPullUploadCheckpoint(const SyncStateStore::JournalAnswer &pendingBeforeApply)
    : m_cursor(pendingBeforeApply.envelope.next_cursor)
    , m_pending(pendingBeforeApply.holdsChanges())
{
}

bool CloudPullUploadCheckpoint::requiresLocalUpload(const SyncStateStore::JournalAnswer &observed,
    const QSet<QString> &cloudReminderIDs, const QSet<QString> &cloudListIDs,
    const QHash<QString, HeldContent> &writtenContents, const QHash<QString, QString> &writtenListNames) const
{
    // A change already pending before the apply, or a full snapshot, always needs uploading,
    // whatever the apply wrote.
    if (m_pending || observed.envelope.full_snapshot) {
        return true;
    }
    for (const auto &item : observed.items) {
        if (!cloudReminderIDs.contains(item->local_id)) {
            return true;
        }
        // The apply touched this id, but it no longer holds what the apply left there, so a later
        // change sits on top. An id with no recorded content counts as echo.
        if (const auto written = writtenContents.constFind(item->local_id);
            written != writtenContents.cend() && !written->isHeldBy(*item)) {
            return true;
        }
    }
    for (const auto &id : observed.envelope.deleted_ids) {
        if (!cloudReminderIDs.contains(id)) {
            return true;
        }
    }
    for (const auto &list : observed.envelope.lists) {
        if (!cloudListIDs.contains(list.list_id)) {
            return true;
        }
        if (const auto written = writtenListNames.constFind(list.list_id);
            written != writtenListNames.cend() && *written != list.list_name) {
            return true;
        }
    }
    for (const auto &id : observed.envelope.deleted_list_ids) {
        if (!cloudListIDs.contains(id)) {
            return true;
        }
    }
    return false;
}

} // namespace quorvin

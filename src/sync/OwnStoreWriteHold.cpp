/*
 * Counts overlapping stretches of this machine's own store writes. While any stretch is open,
 * refresh events are queued instead of logged. Each stretch merges its written reminder and list
 * ids into two sets. When the count falls back to zero, the queued events are logged with changes
 * to those ids removed, and the sets are cleared. begin and end calls must pair.
 */
#include "sync/OwnStoreWriteHold.h"

#include "activity/ActivityLog.h"
#include "reminders/Strings.h"

namespace quorvin {

OwnStoreWriteHold::OwnStoreWriteHold(ActivityLog &activityLog)
    : m_activityLog(activityLog)
{
}

void OwnStoreWriteHold::beginOwnStoreWrites()
{
    ++m_cloudPullActivityPending;
}

void OwnStoreWriteHold::endOwnStoreWrites(const OwnStoreWritten &written)
{
    // Most often nothing is held yet: the apply's own sets are shared rather than copied entry by
    // entry, which after a large pull is tens of thousands of ids.
    const auto add = [](QSet<QString> &held, const QSet<QString> &ids) {
        if (held.isEmpty()) {
            held = ids;
        } else {
            held.unite(ids);
        }
    };
    add(m_ownWrittenReminderIDs, written.reminderIDs);
    add(m_ownWrittenListIDs, written.listIDs);
    // With two writers open (count 2), the first end leaves 1 and returns, its ids kept. Only the
    // second end flushes, filtering by both writers' ids.
    if (--m_cloudPullActivityPending > 0) {
        return;
    }
    flushDeferredRefreshActivity();
    // Cleared only after the flush, so events arriving later are logged whole.
    m_ownWrittenReminderIDs.clear();
    m_ownWrittenListIDs.clear();
}

void OwnStoreWriteHold::refreshArrived(const ReminderRefreshEvent &event)
{
    if (m_cloudPullActivityPending > 0) {
        m_deferredRefreshActivity.append(event);
    } else {
        // Logs any events still held before this newer one, keeping their order.
        flushDeferredRefreshActivity();
        m_activityLog.appendLocalRefreshActivityLogIfNeeded(event);
    }
}

void OwnStoreWriteHold::flushDeferredRefreshActivity()
{
    const auto events = std::exchange(m_deferredRefreshActivity, {});
    for (auto event : events) {
        event.reminderChanges.removeIf([this](const ReminderRefreshItemChange &change) {
            // A removal has no after payload, so the before payload supplies the id.
            const auto &payload = change.after ? change.after : change.before;
            return payload && m_ownWrittenReminderIDs.contains(payload->local_id);
        });
        event.listChanges.removeIf([this](const ReminderRefreshListChange &change) {
            const auto &list = change.after ? change.after : change.before;
            return list && m_ownWrittenListIDs.contains(list->list_id);
        });
        m_activityLog.appendLocalRefreshActivityLogIfNeeded(event);
    }
}

} // namespace quorvin

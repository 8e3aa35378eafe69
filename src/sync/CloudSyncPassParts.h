#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace quorvin {

class ActivityLog;
class Clock;
class CloudAccount;
class CloudSyncState;
class DiagnosticLog;
class ReminderMonitor;
class ReminderStore;
class ReminderStoreEvidence;
class SyncStateStore;
class UserDefaults;
class CloudUploadsInDoubt;
struct CloudSyncCarryOver;

// The components a sync pass works on. They belong to its owner; once `lifetime` is gone they
// are gone too, and the pass stops at its next await.
struct CloudSyncPassParts {
    QPointer<QObject> lifetime;
    UserDefaults &defaults;
    Clock &clock;
    ReminderStore &store;
    DiagnosticLog &log;
    ActivityLog &activityLog;
    CloudSyncState &syncState;
    ReminderStoreEvidence &evidence;
    CloudAccount &account;
    SyncStateStore &stateStore;
    ReminderMonitor &reminderMonitor;
    CloudSyncCarryOver &carryOver;
    CloudUploadsInDoubt &uploadsInDoubt;
    // Called as every await of the pass has answered, before the pass goes on: lets a test change
    // either side at any step of a pass. None in the application.
    const std::function<void()> *afterEachAwait = nullptr;
};

} // namespace quorvin

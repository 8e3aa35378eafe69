#include "sync/ReminderStoreEvidence.h"
#include "activity/ActivityLog.h"
#include "activity/DiagnosticLog.h"
#include "matching/CloudSyncState.h"
#include "platform/concurrency/ManualClock.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "platform/reminderstore/InMemoryReminderStore.h"

#include <gtest/gtest.h>

using namespace quorvin;
using namespace Qt::Literals::StringLiterals;

namespace {

// A database whose marks cannot be read at the start, as a task list whose backend does not answer.
class UnreadableMarksStore : public InMemoryReminderStore {
public:
    using InMemoryReminderStore::InMemoryReminderStore;
    PartSince partSince(const QString &, const QStringList &) const override { return PartSince::Unknown; }
};

} // namespace

// A part of the store whose mark cannot be read at a start tells nothing of what it lacks: none of
// it counts as deleted, as for a part that went back.
TEST(ReminderStoreEvidence, APartWhoseMarkCannotBeReadDeletesNothing)
{
    ManualClock clock;
    InMemoryUserDefaults defaults;
    DiagnosticLog log(clock);
    ActivityLog activityLog(defaults, clock, log);
    CloudSyncState syncState(defaults, log, &clock);
    UnreadableMarksStore store(clock);
    syncState.noteStoreMarks({store.databaseIdentity(), {{QString(), u"3"_s}}});

    ReminderStoreEvidence evidence(defaults, store, syncState, log, activityLog);
    EXPECT_FALSE(evidence.whyKeepReminder(u"missing"_s, std::nullopt));
    evidence.takeStart();
    EXPECT_EQ(evidence.whyKeepReminder(u"missing"_s, std::nullopt), ReminderStoreEvidence::Keep::PartWentBack);
    // Kept on the disk until a pass restored what the part lost.
    ReminderStoreEvidence afterAQuit(defaults, store, syncState, log, activityLog);
    EXPECT_EQ(afterAQuit.whyKeepReminder(u"missing"_s, std::nullopt), ReminderStoreEvidence::Keep::PartWentBack);
    afterAQuit.forgetPartsGoneBack();
    EXPECT_FALSE(afterAQuit.whyKeepReminder(u"missing"_s, std::nullopt));
}

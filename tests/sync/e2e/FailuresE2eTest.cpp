#include "Convergence.h"
#include "SyncE2eHarness.h"
#include "activity/DiagnosticLog.h"
#include "matching/CloudSyncState.h"
#include "platform/concurrency/Spawn.h"
#include "reminders/ReminderMonitor.h"
#include "reminders/Strings.h"
#include "sync/Strings.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace quorvin::test {
namespace {

// The server stores an upload but its answer is lost (it fails after the write). The next pass
// pulls the stored item, finds it as the upload that got no answer, and takes it for the reminder
// instead of uploading the reminder a second time.
TEST(SyncE2e, UploadStoredButItsAnswerLost)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"Existing"_s});
    h.launch();
    ASSERT_TRUE(h.settle());

    h.server.addFault(
        u"POST"_s, u"/reminders/upsert"_s, CloudFault::appliedThenAnswer(500, R"({"error":"internal error"})"));
    const QString lost = h.localReminder({.title = u"Answer lost"_s});
    ASSERT_TRUE(h.settle());

    EXPECT_EQ(h.serverItemsTitled(u"Answer lost"_s).size(), 1);
    EXPECT_TRUE(h.logged(SyncText::logUnansweredUploadFoundPrefix));
    EXPECT_TRUE(h.service->syncState().reminderMappingIndex().containsLocalID(lost));
    EXPECT_TRUE(converged(h));
}

// An upload whose answer was lost, of a reminder whose list is missing at the next start before
// the lists have settled: the reminder is not known to be deleted, so what its upload made is its
// server item, not an orphan to delete. When the list shows, the two are one.
TEST(SyncE2e, AnUploadInDoubtOfAHeldListIsNoOrphan)
{
    SyncE2eHarness h;
    const QString errands = h.localList(u"Errands"_s);
    h.localReminder({.title = u"Existing"_s, .listId = errands});
    h.launch();
    ASSERT_TRUE(h.settle());
    // Killed while the answer is on its way.
    CloudFault held = CloudFault::hanging();
    held.applyFirst = true;
    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, held);
    const QString lost = h.localReminder({.title = u"Answer lost"_s, .listId = errands});
    ASSERT_TRUE(h.interruptPass(
        [&] { return !h.phone->findByTitle(u"Answer lost"_s).isEmpty(); }, SyncE2eHarness::Interruption::Kill));
    h.server.clearFaults();
    auto withErrands = h.store.savedCopy();

    h.deleteLocalList(errands);
    h.store.setListsSettled(false);
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.model.deletedItemIds(h.userId).isEmpty());
    withErrands.generation = h.store.savedCopy().generation;
    h.store.putBack(withErrands);
    h.store.setListsSettled(true);
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.model.deletedItemIds(h.userId).isEmpty());
    EXPECT_EQ(h.serverItemsTitled(u"Answer lost"_s).size(), 1);
    EXPECT_TRUE(h.service->syncState().reminderMappingIndex().containsLocalID(lost));
    EXPECT_TRUE(converged(h));
}

// The same, with the phone editing the stored item before the next pass, as a phone that knows
// nothing of this machine's ids does: the item then carries none of them, and only its creation
// date tells it was this machine's upload. It is taken for the reminder, with the phone's edit.
TEST(SyncE2e, UploadStoredButItsAnswerLostThenEditedOnThePhone)
{
    SyncE2eHarness h;
    h.model.setKeepSourceItemIdWhenOmitted(false);
    h.localReminder({.title = u"Existing"_s});
    h.launch();
    ASSERT_TRUE(h.settle());

    h.server.addFault(
        u"POST"_s, u"/reminders/upsert"_s, CloudFault::appliedThenAnswer(500, R"({"error":"internal error"})"));
    h.localReminder({.title = u"Answer lost"_s});
    ASSERT_TRUE(h.clock.runUntil([&] { return !h.phone->findByTitle(u"Answer lost"_s).isEmpty(); }, 1min));
    h.phone->setTitle(h.phone->findByTitle(u"Answer lost"_s), u"Answer lost, then renamed on the phone"_s);
    ASSERT_TRUE(h.settle());

    EXPECT_TRUE(h.serverItemsTitled(u"Answer lost"_s).isEmpty());
    EXPECT_EQ(h.serverItemsTitled(u"Answer lost, then renamed on the phone"_s).size(), 1);
    EXPECT_TRUE(converged(h));
}

// One transient failure on a quiet account: the long-poll keeps answering "nothing new" every
// 25 s, so the 90 s fallback never fires; the retry after the failed pass uploads the change
// within its first back-off of 5 s.
TEST(SyncE2e, ATransientFailureIsRetriedOnAQuietAccount)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"Existing"_s});
    h.launch();
    ASSERT_TRUE(h.settle());

    h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::answer(503, R"({"error":"unavailable"})"));
    h.localReminder({.title = u"Added during the outage"_s});
    const QString failed = SyncText::statusFailurePrefix + SyncText::syncFailed + SyncText::statusSuffix;
    ASSERT_TRUE(h.clock.runUntil([&] { return h.lastStatus() == failed; }, 10s));
    EXPECT_TRUE(h.clock.runUntil([&] { return h.serverItemsTitled(u"Added during the outage"_s).size() == 1; }, 5s))
        << h.unrest().toStdString();
    EXPECT_TRUE(h.logged(SyncText::logPassStartPrefix + SyncText::triggerRetry + u"]"_s));
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(converged(h));
}

// The store refuses one of several phone items (a database answering an error for one task):
// the others are written and mapped, the pass ends without chasing the refused one, which has
// no mapping and comes with a later pass once the store takes it.
TEST(SyncE2e, AnItemTheStoreRefusesHoldsUpNoOther)
{
    SyncE2eHarness h;
    h.launch();
    ASSERT_TRUE(h.settle());
    h.store.refuseReminders([](const Reminder &reminder) { return reminder.title == u"Refused"_s; });
    const QString one = h.phone->createReminder({.title = u"One"_s});
    const QString refused = h.phone->createReminder({.title = u"Refused"_s});
    const QString two = h.phone->createReminder({.title = u"Two"_s});
    const auto from = h.journalSize();
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    const auto &mappings = h.service->syncState().reminderMappingIndex();
    for (const auto &[title, serverID] : {std::pair {u"One"_s, one}, std::pair {u"Two"_s, two}}) {
        const auto local = h.localByTitle(title);
        ASSERT_TRUE(local) << title.toStdString();
        EXPECT_EQ(mappings.localID(serverID), local->id);
    }
    EXPECT_FALSE(h.localByTitle(u"Refused"_s));
    EXPECT_FALSE(mappings.containsServerID(refused));
    EXPECT_TRUE(h.logged(SyncText::logReminderRefusedPrefix + refused));
    // Retried with a growing pause while refused, never in a loop.
    h.clock.advance(10min);
    EXPECT_LT(h.syncRequestLines(from).count(u"GET /sync"_s), 30) << h.syncRequestLines(from).join(u'\n').toStdString();

    h.store.refuseReminders({});
    EXPECT_TRUE(h.clock.runUntil([&] { return h.localByTitle(u"Refused"_s).has_value(); }, 6min));
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(mappings.localID(refused), h.localByTitle(u"Refused"_s)->id);
    EXPECT_EQ(h.serverItemsTitled(u"Refused"_s).size(), 1);
    EXPECT_TRUE(converged(h));
}

// The store's news of a pass's own writes, read by a refresh while the pass still writes (a long
// apply commits in stretches and outlasts the change debounce), is the pass's business: when the
// pass then fails, the next try is the retry after the back-off, not a pass at once for that news.
TEST(SyncE2e, NewsOfAFailedPassesOwnWritesWaitsForTheRetry)
{
    SyncE2eHarness h;
    h.launch();
    ASSERT_TRUE(h.settle());
    for (int i = 0; i < 60; ++i) {
        h.phone->createReminder({.title = u"From the phone %1"_s.arg(i)});
    }
    h.service->setAfterEachPassAwait([&, failing = false]() mutable {
        if (!failing && h.localByTitle(u"From the phone 0"_s)) {
            failing = true;
            h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::answer(503)); // the pass's second pull
            spawn(h.service->reminderMonitor()->refresh(u"eventkit-change"_s)); // the debounce ends
        }
    });
    std::optional<QDateTime> failedAt;
    QObject::connect(h.service.get(), &QuorvinMacService::syncFailureReported, [&] { failedAt = h.clock.now(); });
    h.clock.setWorkBetweenYields(1s);
    ASSERT_TRUE(h.clock.runUntil([&] { return failedAt.has_value(); }, 2min));
    h.clock.setWorkBetweenYields(0s);
    ASSERT_TRUE(h.logged(u"Refresh [eventkit-change] upserts=12"_s)) << "a refresh read the pass's writes";
    ASSERT_TRUE(h.clock.runUntil([&] { return h.lastStatus().startsWith(SyncText::statusSuccessPrefix); }, 1min));
    EXPECT_FALSE(h.logged(SyncText::logPassStartPrefix + u"eventkit-change]"_s));
    EXPECT_GE(failedAt->secsTo(h.clock.now()), 5);
}

// A change made here during the pause to a reminder the failed pass wrote is no news of that
// pass's writes: the reminder holds other content than the pass left in it, so its pass runs at
// once, within the change debounce, not at the retry.
TEST(SyncE2e, AChangeHereToAReminderTheFailedPassWroteStartsAPassAtOnce)
{
    SyncE2eHarness h;
    const QString pills = h.localReminder({.title = u"Pills"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    h.service->setAfterEachPassAwait([&, failing = false]() mutable {
        if (!failing && h.store.reminder(pills)->title == u"Pills v2"_s) {
            failing = true;
            h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::answer(503)); // the pass's second pull
        }
    });
    bool failed = false;
    QObject::connect(h.service.get(), &QuorvinMacService::syncFailureReported, [&] { failed = true; });
    h.phone->setTitle(h.phone->findByTitle(u"Pills"_s), u"Pills v2"_s);
    ASSERT_TRUE(h.clock.runUntil([&] { return failed; }, 1min));

    h.editLocal(pills, [](Reminder &reminder) { reminder.notes = u"with water"_s; });
    EXPECT_TRUE(h.clock.runUntil(
        [&] { return h.logged(SyncText::logPassStartPrefix + RemindersText::reasonEventKitChange + u"]"_s); }, 2s));
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.serverItemsTitled(u"Pills v2"_s).value(0).value("notes"_L1).toString(), u"with water"_s);
}

// A start that stops on a reminder it cannot judge safely, after its apply asked for a further
// pass of its own (a reminder edited here while the app was closed is newer than the service's
// copy): the failed pass's own follow-up is dropped, and the next try comes from the back-off,
// 5 s, then doubling, with the runner idle in between. A change made here during a pause is a new
// cause: its pass runs at once, and when it fails too, the back-off goes on from where it was.
TEST(SyncE2e, APassThatAsksForItsOwnFollowUpAndFailsWaitsItsBackOff)
{
    SyncE2eHarness h;
    const QDateTime due = SyncE2eHarness::at(u"2026-01-04T01:00:00.000Z"_s);
    h.localReminder({.title = u"Pills"_s, .due = due, .completed = true});
    const QString edited = h.localReminder({.title = u"Groceries"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    h.quit();
    h.localReminder({.title = u"Pills"_s, .due = due, .completed = true});
    h.clock.advance(1min);
    h.editLocal(edited, [](Reminder &reminder) { reminder.title = u"Groceries and bread"_s; });
    h.server.clearJournal();
    const auto start = h.clock.now();
    h.launch();
    // Each try starts with a full pull; seconds from the start.
    const auto tries = [&] {
        QList<qint64> seconds;
        for (const auto &entry : h.server.journalFor(u"/sync"_s)) {
            if (!entry.request.hasQuery) {
                seconds.append(start.secsTo(entry.request.receivedAt));
            }
        }
        return seconds;
    };
    // Thousands of passes ran here in no virtual time at all before.
    EXPECT_FALSE(h.clock.runUntil([&] { return tries().size() > 4; }, 50s));
    EXPECT_TRUE(h.logged(SyncText::logPullPreservedPrefix)) << "the apply asked for a pass of its own";
    EXPECT_FALSE(h.service->isCloudSyncRunnerActive());

    h.editLocal(edited, [](Reminder &reminder) { reminder.notes = u"the brown one"_s; });
    EXPECT_FALSE(h.clock.runUntil([&] { return tries().size() > 8; }, 550s));
    const auto seconds = tries();
    ASSERT_EQ(seconds.size(), 8) << ::testing::PrintToString(seconds);
    EXPECT_EQ(seconds.mid(0, 4), QList<qint64>({0, 5, 15, 35}));
    EXPECT_LE(seconds[4], 53) << "the edit's pass runs at once";
    EXPECT_EQ(QList<qint64>({seconds[5] - seconds[4], seconds[6] - seconds[5], seconds[7] - seconds[6]}),
        QList<qint64>({80, 160, 300}));
    EXPECT_TRUE(h.logged(SyncText::logRetryScheduledPrefix + u"300s"_s));
}

} // namespace
} // namespace quorvin::test

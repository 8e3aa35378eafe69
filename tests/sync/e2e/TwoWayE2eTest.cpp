#include "Convergence.h"
#include "SyncE2eHarness.h"
#include "account/CloudAccount.h"
#include "sync/Strings.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace quorvin::test {
namespace {

// Every upsert is answered with a completion request for the same reminder, and nothing else
// comes between them.
::testing::AssertionResult upsertsPairedWithCompletions(const QStringList &lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i] == u"POST /reminders/upsert"_s
            && (i + 1 >= lines.size() || lines[i + 1] != u"POST /reminders/complete"_s)) {
            return ::testing::AssertionFailure()
                << "upsert at " << i << " not followed by a completion: " << lines.join(u", "_s).toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

// A reminders file made afresh holds no list yet. A phone reminder that names no list gets the
// one a reminders database starts with, and the service learns of it.
TEST(SyncE2e, APhoneReminderWithoutAListLandsInTheDefaultListOfAFreshStore)
{
    SyncE2eHarness h;
    h.deleteLocalList(h.defaultListId());
    ASSERT_TRUE(h.store.lists().empty());
    h.phone->createReminder({.title = u"Buy stamps"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.lastStatus(), SyncText::statusSuccessPrefix + SyncText::syncDone + SyncText::statusSuffix);
    const auto stamps = h.localByTitle(u"Buy stamps"_s);
    ASSERT_TRUE(stamps);
    ASSERT_EQ(h.store.lists().size(), 1U);
    EXPECT_EQ(stamps->listId, h.store.lists().front().id);
    EXPECT_EQ(h.store.defaultListForNewReminders()->id, stamps->listId);
    EXPECT_EQ(h.store.lists().front().title, u"提醒事项"_s);
    EXPECT_TRUE(converged(h));
}

TEST(SyncE2e, EmptyServerBootstrapUploadsEveryLocalReminder)
{
    SyncE2eHarness h;
    const QString home = h.localList(u"Home"_s);
    h.localReminder({.title = u"Milk"_s, .listId = home, .notes = u"2 litres"_s});
    h.localReminder({.title = u"Rent"_s, .due = SyncE2eHarness::at(u"2026-01-10T01:00:00.000Z"_s)});
    h.localReminder({.title = u"Old task"_s, .completed = true});

    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(converged(h));
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 3);
    EXPECT_TRUE(h.logged(SyncText::logBootstrapPrefix + u"3"_s)) << "the empty server is recognised";
    EXPECT_EQ(h.lastStatus(), SyncText::statusSuccessPrefix + SyncText::syncDone + SyncText::statusSuffix);
    for (const QJsonObject &item : h.model.liveItems(h.userId)) {
        EXPECT_EQ(item.value("last_modified_by_client_kind"_L1).toString(), u"mqv"_s);
        // The start-up session refresh registered this machine's own device id on the session.
        EXPECT_EQ(item.value("last_modified_by_device_id"_L1).toString(), h.service->account().cloudSessionDeviceID());
    }

    // Full pull, the lists before any reminder that needs their ids, each upsert with its
    // completion, and a final pull.
    const QStringList lines = h.syncRequestLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), u"GET /sync"_s);
    EXPECT_EQ(h.server.journalFor(u"/sync"_s).first().request.hasQuery, false);
    EXPECT_EQ(lines.last(), u"GET /sync"_s);
    EXPECT_LT(lines.lastIndexOf(u"POST /lists/create"_s), lines.indexOf(u"POST /reminders/upsert"_s));
    EXPECT_EQ(lines.count(u"POST /reminders/upsert"_s), 3);
    EXPECT_TRUE(upsertsPairedWithCompletions(lines));

    // A quiet second launch uploads nothing again.
    const qsizetype before = h.journalSize();
    h.restart();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.syncRequestLines(before).count(u"POST /reminders/upsert"_s), 0)
        << h.syncRequestLines(before).join(u", "_s).toStdString();
    EXPECT_TRUE(converged(h));
}

TEST(SyncE2e, FirstLaunchTakesThePhonesReminders)
{
    SyncE2eHarness h;
    const QString work = h.phone->createList(u"Work"_s);
    h.phone->createReminder({.title = u"Report"_s,
        .notes = u"Q1"_s,
        .due = SyncE2eHarness::at(u"2026-01-07T02:00:00.000Z"_s),
        .listId = work});
    h.phone->createReminder({.title = u"Done already"_s, .completed = true});

    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(converged(h));
    ASSERT_TRUE(h.localByTitle(u"Report"_s));
    EXPECT_EQ(h.store.list(h.localByTitle(u"Report"_s)->listId)->title, u"Work"_s);
    EXPECT_TRUE(h.localByTitle(u"Done already"_s)->completed);
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 2) << "the phone's reminders were not uploaded a second time";
}

TEST(SyncE2e, EditsTravelBothWays)
{
    SyncE2eHarness h;
    const QString home = h.localList(u"Home"_s);
    const QString milk = h.localReminder({.title = u"Milk"_s, .listId = home});
    const QString call = h.localReminder({.title = u"Call"_s, .notes = u"evening"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    const QString milkOnServer = h.phone->findByTitle(u"Milk"_s);
    const QString callOnServer = h.phone->findByTitle(u"Call"_s);
    ASSERT_FALSE(milkOnServer.isEmpty());

    // The phone edits one reminder and adds one; this machine edits another and adds one.
    h.phone->setTitle(milkOnServer, u"Oat milk"_s);
    h.phone->setDue(milkOnServer, SyncE2eHarness::at(u"2026-01-06T10:30:00.000Z"_s));
    const QString homeOnServer = h.phone->reminder(milkOnServer)->value("list_id"_L1).toString();
    h.phone->createReminder({.title = u"Bread"_s, .listId = homeOnServer});
    ASSERT_TRUE(h.settle());
    h.editLocal(call, [](Reminder &reminder) { reminder.notes = u"after dinner"_s; });
    h.localReminder({.title = u"Eggs"_s, .listId = home});
    ASSERT_TRUE(h.settle());

    EXPECT_TRUE(converged(h));
    EXPECT_EQ(h.store.reminder(milk)->title, u"Oat milk"_s);
    EXPECT_EQ(h.phone->reminder(callOnServer)->value("notes"_L1).toString(), u"after dinner"_s);
    ASSERT_TRUE(h.localByTitle(u"Bread"_s));
    EXPECT_EQ(h.localByTitle(u"Bread"_s)->listId, home);
    EXPECT_FALSE(h.phone->findByTitle(u"Eggs"_s).isEmpty());
    EXPECT_EQ(h.phone->reminder(callOnServer)->value("last_modified_by_client_kind"_L1).toString(), u"mqv"_s);

    // Clearing a field on the phone clears it here.
    h.phone->setNotes(callOnServer, std::nullopt);
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.store.reminder(call)->notes.value_or(QString()).size() > 0);
    EXPECT_TRUE(converged(h));
}

// The phone edits a reminder again while the answer of the pull that carries its first edit is on
// its way: that answer is written here after the second edit was made, and dated so, but it holds
// nothing of this machine's, so the second edit comes here too. While the app runs, and at the
// start after a kill with an edit made here not uploaded yet, older than the phone's first. Also
// when the phone renames the reminder's list along with its second edit: the rename, written here
// first, changes nothing of what the first pull left in the reminder.
TEST(SyncE2e, APhoneEditMadeWhileThePullOfItsLastEditIsOnItsWayComesHere)
{
    for (const bool atStart : {false, true}) {
        for (const bool listRenamed : {false, true}) {
            SCOPED_TRACE(atStart ? "at the start after a kill" : "while running");
            SCOPED_TRACE(listRenamed ? "with its list renamed" : "its list as it was");
            SyncE2eHarness h;
            const QString meds = h.localList(u"Meds"_s);
            const QString pills = h.localReminder({.title = u"Pills"_s, .listId = meds});
            h.launch();
            ASSERT_TRUE(h.settle());
            const QString onServer = h.phone->findByTitle(u"Pills"_s);
            if (atStart) {
                h.quit();
                h.editLocal(pills, [](Reminder &reminder) { reminder.title = u"Pills v1"_s; });
                h.clock.advance(1s);
            }
            h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::delayed(2s));
            h.phone->setTitle(onServer, u"Pills v2"_s);
            const auto pulls = h.server.journalFor(u"/sync"_s).size();
            if (atStart) {
                h.launch();
            }
            ASSERT_TRUE(h.clock.runUntil([&] { return h.server.journalFor(u"/sync"_s).size() > pulls; }, 1min));
            h.clock.advance(1s);
            h.phone->setTitle(onServer, u"Pills v3"_s);
            if (listRenamed) {
                h.phone->renameList(h.phone->findListByName(u"Meds"_s), u"Medicine"_s);
            }
            ASSERT_TRUE(h.settle());
            EXPECT_EQ(h.store.reminder(pills)->title, u"Pills v3"_s) << h.traceOf(u"Pills"_s).toStdString();
            EXPECT_EQ(h.store.list(meds)->title, listRenamed ? u"Medicine"_s : u"Meds"_s);
            EXPECT_TRUE(converged(h));
        }
    }
}

// Also with a phone that writes its own id of the reminder into the source id: the server item
// then names no reminder here, which leaves it this machine's item all the same.
TEST(SyncE2e, BothSidesEditTheSameReminder)
{
    for (const bool phoneSendsOwnIds : {false, true}) {
        SCOPED_TRACE(phoneSendsOwnIds ? "phone sends its own source ids" : "phone sends no source id");
        SyncE2eHarness h;
        h.phone->setSendsOwnSourceIds(phoneSendsOwnIds);
        const QString plan = h.localReminder({.title = u"Plan trip"_s, .notes = u"draft"_s});
        h.launch();
        ASSERT_TRUE(h.settle());
        const QString planOnServer = h.phone->findByTitle(u"Plan trip"_s);

        // Different fields, then the same field, edited on both sides before either syncs.
        h.phone->setNotes(planOnServer, u"phone notes"_s);
        h.editLocal(plan, [](Reminder &reminder) { reminder.title = u"Plan trip to Hangzhou"_s; });
        ASSERT_TRUE(h.settle());
        EXPECT_TRUE(converged(h));
        EXPECT_EQ(h.model.liveItems(h.userId).size(), 1);

        h.clock.advance(10s);
        h.phone->setTitle(planOnServer, u"Trip (phone)"_s);
        h.editLocal(plan, [](Reminder &reminder) { reminder.title = u"Trip (mac)"_s; });
        ASSERT_TRUE(h.settle());
        EXPECT_TRUE(converged(h));
        EXPECT_EQ(h.model.liveItems(h.userId).size(), 1);
        const QString winner = h.store.reminder(plan)->title;
        EXPECT_TRUE(winner == u"Trip (phone)"_s || winner == u"Trip (mac)"_s) << winner.toStdString();

        // An edit here goes up but its answer is lost, and the phone edits the title before the
        // pass that tries again: that pass sends the edit again with the title this computer held,
        // over the phone's, then brings the phone's title here. This computer then holds the newer
        // version, and it goes up.
        h.clock.advance(10s);
        h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::appliedThenAnswer(500));
        const auto upserts = h.server.journalFor(u"/reminders/upsert"_s).size();
        h.editLocal(plan, [](Reminder &reminder) { reminder.notes = u"packed"_s; });
        ASSERT_TRUE(
            h.clock.runUntil([&] { return h.server.journalFor(u"/reminders/upsert"_s).size() > upserts; }, 1min));
        h.phone->setTitle(planOnServer, u"Trip (phone, later)"_s);
        ASSERT_TRUE(h.settle());
        EXPECT_TRUE(converged(h));
        EXPECT_EQ(h.store.reminder(plan)->title, u"Trip (phone, later)"_s);
        EXPECT_EQ(h.phone->reminder(planOnServer)->value("notes"_L1).toString(), u"packed"_s);
    }
}

TEST(SyncE2e, LocalEditDuringAPassIsUploadedByTheNextPass)
{
    SyncE2eHarness h;
    const QString first = h.localReminder({.title = u"First"_s});
    h.launch();
    ASSERT_TRUE(h.settle());

    // Hold the next upload for a while so that the pass is still running when the user edits.
    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::delayed(8s));
    h.editLocal(first, [](Reminder &reminder) { reminder.title = u"First, edited"_s; });
    const qsizetype before = h.journalSize();
    ASSERT_TRUE(
        h.clock.runUntil([&] { return h.syncRequestLines(before).contains(u"POST /reminders/upsert"_s); }, 1min));
    ASSERT_TRUE(h.service->isCloudSyncRunnerActive());
    h.localReminder({.title = u"Second"_s});
    h.editLocal(first, [](Reminder &reminder) { reminder.notes = u"typed while syncing"_s; });

    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(converged(h));
    EXPECT_TRUE(h.logged(SyncText::logLocalChangesDuringSync))
        << "the edits made during the pass need a pass of their own";
    EXPECT_FALSE(h.phone->findByTitle(u"Second"_s).isEmpty());
    EXPECT_EQ(h.phone->reminder(h.phone->findByTitle(u"First, edited"_s))->value("notes"_L1).toString(),
        u"typed while syncing"_s);
}

// Two reminders alike in every field are two reminders: the phone completing one leaves the other
// open on both sides, though a completed reminder's open copy is otherwise cleaned up.
TEST(SyncE2e, CompletingOneOfTwoAlikeRemindersLeavesTheOther)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"Buy milk"_s});
    h.localReminder({.title = u"Buy milk"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    const QList<QJsonObject> twins = h.serverItemsTitled(u"Buy milk"_s);
    ASSERT_EQ(twins.size(), 2);

    h.phone->setCompleted(twins.front().value("local_id"_L1).toString(), true);
    ASSERT_TRUE(h.settle());
    int open = 0;
    int done = 0;
    for (const Reminder &reminder : h.localReminders()) {
        ++(reminder.completed ? done : open);
    }
    EXPECT_EQ(open, 1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(h.serverItemsTitled(u"Buy milk"_s).size(), 2);
    EXPECT_TRUE(converged(h));
}

} // namespace
} // namespace quorvin::test

#include "Convergence.h"
#include "SyncE2eHarness.h"
#include "activity/ActivityLog.h"
#include "activity/Strings.h"
#include "matching/CloudSyncState.h"
#include "matching/Strings.h"
#include "sync/Strings.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace quorvin::test {
namespace {

TEST(SyncE2e, EditsMadeWhileClosedSyncAfterTheRestart)
{
    SyncE2eHarness h;
    const QString edited = h.localReminder({.title = u"Edited offline"_s});
    h.localReminder({.title = u"Edited on phone"_s});
    h.localReminder({.title = u"Applied before a quit"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    // A phone's edit applied while running (late enough to be older than the apply's write) that
    // leaves a completion date on the open reminder, which this machine's copy does not keep. The
    // start sees the reminder written after the server's copy: that date is still no change here.
    h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::delayed(std::chrono::seconds(1)));
    h.phone->editReminder(h.phone->findByTitle(u"Applied before a quit"_s), [](QJsonObject &record) {
        record.insert("notes"_L1, u"from the phone"_s);
        record.insert("completion_date"_L1, u"2026-01-05T09:00:00.000Z"_s);
    });
    ASSERT_TRUE(h.clock.runUntil(
        [&] {
            return h.localByTitle(u"Applied before a quit"_s)->notes == u"from the phone"_s
                && !h.service->isCloudSyncRunnerActive();
        },
        std::chrono::minutes(1)));
    h.quit();

    h.editLocal(edited, [](Reminder &reminder) { reminder.notes = u"written while closed"_s; });
    h.localReminder({.title = u"Created offline"_s});
    h.phone->setTitle(h.phone->findByTitle(u"Edited on phone"_s), u"Edited on phone (v2)"_s);
    h.clock.advance(1h);

    const qsizetype before = h.journalSize();
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(converged(h));
    EXPECT_TRUE(h.logged(SyncText::logRestartApply));
    const QStringList lines = h.syncRequestLines(before);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), u"GET /sync"_s);
    QList<bool> withCursor;
    for (const CloudJournalEntry &entry : h.server.journal().mid(before)) {
        if (entry.request.method == u"GET"_s && entry.request.path() == u"/sync"_s && withCursor.size() < 2) {
            withCursor << entry.request.hasQuery;
        }
    }
    EXPECT_EQ(withCursor, QList<bool>({false, true}))
        << "a full snapshot, then the changes since the stored cursor, after a launch";
    EXPECT_EQ(h.phone->reminder(h.phone->findByTitle(u"Edited offline"_s))->value("notes"_L1).toString(),
        u"written while closed"_s);
    EXPECT_TRUE(h.localByTitle(u"Edited on phone (v2)"_s));
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 4);
    for (const CloudJournalEntry &entry : h.server.journal().mid(before)) {
        EXPECT_FALSE(entry.request.method == u"POST"_s
            && (entry.request.body.contains("Edited on phone") || entry.request.body.contains("Applied before a quit")))
            << "a phone's edit an apply wrote went back up as this computer's change: "
            << entry.request.target().toStdString();
    }
}

// A reminder moved to another list while this machine was closed by an app that kept its old
// modification date is a local move, though the cloud's copy is later: the cloud's copy is still
// in the list last synced. A move made on the phone meanwhile is the cloud's and comes down.
TEST(SyncE2e, AMoveWhileClosedIsALocalMoveWhateverTheDates)
{
    SyncE2eHarness h;
    const QString home = h.localList(u"Home"_s);
    const QString work = h.localList(u"Work"_s);
    h.launch();
    ASSERT_TRUE(h.settle());
    const auto serverList = [&](const QString &title) { return h.phone->findListByName(title); };
    h.phone->createReminder({.title = u"Moved here"_s, .listId = serverList(u"Home"_s)});
    const QString movedOnPhone
        = h.phone->createReminder({.title = u"Moved on phone"_s, .listId = serverList(u"Home"_s)});
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.localByTitle(u"Moved here"_s)->listId, home);
    h.quit();

    // Another app moves it and keeps its old modification date.
    const auto now = h.clock.now();
    h.clock.setNow(now.addSecs(-3600));
    h.editLocal(h.localByTitle(u"Moved here"_s)->id, [&](Reminder &reminder) { reminder.listId = work; });
    h.clock.setNow(now);
    h.phone->moveToList(movedOnPhone, serverList(u"Work"_s));
    h.clock.advance(10s);
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.localByTitle(u"Moved here"_s)->listId, work);
    EXPECT_EQ(h.phone->reminder(h.phone->findByTitle(u"Moved here"_s))->value("list_id"_L1).toString(),
        serverList(u"Work"_s));
    EXPECT_EQ(h.localByTitle(u"Moved on phone"_s)->listId, work);
    EXPECT_TRUE(converged(h));
}

// What a start finds missing was deleted here unless the database went back in time since the app
// last saw it. A database put back from an older copy (or replaced) lost what it held since: the
// restart pass restores the server's reminders and deletes nothing on the server; a deletion made
// while that pass waits to try again is still the user's. Without that evidence, every synced reminder gone is every
// one deleted, as is a list the store no longer lists (a list out of reach stays listed), with its reminders.
TEST(SyncE2e, WhatAStartFindsMissingIsDeletedUnlessTheDatabaseWentBack)
{
    enum class Loss { WentBack, EverythingDeleted, ListDeleted };
    for (const Loss loss : {Loss::WentBack, Loss::EverythingDeleted, Loss::ListDeleted}) {
        SCOPED_TRACE(int(loss));
        SyncE2eHarness h;
        const QString errands = h.localList(u"Errands"_s);
        h.localReminder({.title = u"Kept"_s});
        h.localReminder({.title = u"Also kept"_s, .listId = errands});
        const auto older = h.store.savedCopy();
        h.phone->createReminder({.title = u"From the phone"_s});
        h.launch();
        ASSERT_TRUE(h.settle());
        h.quit();

        const QString kept = h.phone->findByTitle(u"Kept"_s);
        const QString alsoKept = h.phone->findByTitle(u"Also kept"_s);
        const QString fromPhone = h.phone->findByTitle(u"From the phone"_s);
        if (loss == Loss::WentBack) {
            h.store.putBack(older);
            h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::answer(500), -1);
        } else if (loss == Loss::EverythingDeleted) {
            for (const Reminder &reminder : h.localReminders()) {
                h.deleteLocal(reminder.id);
            }
        } else {
            h.deleteLocalList(errands);
        }
        if (loss != Loss::WentBack) {
            h.localReminder({.title = u"New in the store"_s});
        }
        h.launch();
        if (loss == Loss::WentBack) {
            // Deleted while the first pass waits to try again: seen happen, so the user's.
            ASSERT_TRUE(h.clock.runUntil([&] { return h.logged(SyncText::logPassFailedPrefix); }, 1min));
            h.deleteLocal(h.localByTitle(u"Kept"_s)->id);
            h.server.clearFaults();
        }
        ASSERT_TRUE(h.settle());
        QStringList deleted = h.model.deletedItemIds(h.userId);
        deleted.sort();
        const auto sorted = [](QStringList ids) {
            ids.sort();
            return ids;
        };
        switch (loss) {
        case Loss::WentBack:
            EXPECT_TRUE(h.logged(SyncText::logLostAppWritesPrefix + u"1"_s));
            EXPECT_TRUE(h.localByTitle(u"From the phone"_s));
            EXPECT_TRUE(h.localByTitle(u"Also kept"_s));
            EXPECT_EQ(deleted, QStringList {kept});
            EXPECT_EQ(h.model.liveItems(h.userId).size(), 2);
            EXPECT_EQ(h.phone->lists().size(), 2);
            break;
        case Loss::EverythingDeleted:
            EXPECT_EQ(deleted, sorted({kept, alsoKept, fromPhone}));
            EXPECT_EQ(h.model.liveItems(h.userId).size(), 1);
            EXPECT_EQ(h.phone->lists().size(), 2);
            break;
        case Loss::ListDeleted:
            EXPECT_EQ(deleted, QStringList {alsoKept});
            EXPECT_EQ(h.model.liveItems(h.userId).size(), 3);
            EXPECT_EQ(h.phone->lists().size(), 1);
            break;
        }
        EXPECT_TRUE(converged(h));
    }
}

// A task database can lose writes it had taken (it died before it saved them) while the app is
// closed: the last apply's reminders are missing at the next start, and its marks went back. They
// were never deleted by anyone: the server keeps them and they come back.
TEST(SyncE2e, RemindersADatabaseThatWentBackLostAreRestoredNotDeletedRemotely)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"Made here"_s});
    h.phone->createReminder({.title = u"Settled from phone"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    const auto beforeThePull = h.store.savedCopy();
    h.phone->createReminder({.title = u"Just pulled 1"_s});
    h.phone->createReminder({.title = u"Just pulled 2"_s});
    ASSERT_TRUE(h.settle());
    h.quit();
    // A start that finds everything as it was, the last apply's reminders included, is no change
    // of theirs by the user.
    h.launch();
    ASSERT_TRUE(h.settle());
    h.quit();

    h.store.putBack(beforeThePull);
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.logged(SyncText::logLostAppWritesPrefix + u"2"_s));
    EXPECT_TRUE(h.localByTitle(u"Just pulled 1"_s));
    EXPECT_TRUE(h.localByTitle(u"Just pulled 2"_s));
    EXPECT_TRUE(h.model.deletedItemIds(h.userId).isEmpty());
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 4);
    EXPECT_TRUE(converged(h));
}

// The reminders file put back from an older copy while the app is closed, then, after the app's
// writes of the restore, from a copy taken between the first and the last sync: each went back,
// whatever number the app's writes in between gave the file. Nothing is deleted on the service.
TEST(SyncE2e, AFilePutBackTwiceDeletesNothingOnTheService)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"First"_s});
    const auto first = h.store.savedCopy();
    for (int i = 0; i < 6; ++i) {
        h.localReminder({.title = u"Between %1"_s.arg(i)});
    }
    const auto between = h.store.savedCopy();
    h.launch();
    ASSERT_TRUE(h.settle());
    h.localReminder({.title = u"Last"_s});
    ASSERT_TRUE(h.settle());
    h.quit();
    const auto live = h.model.liveItems(h.userId).size();
    ASSERT_EQ(live, 8);

    for (const auto &copy : {first, between}) {
        h.store.putBack(copy);
        h.launch();
        ASSERT_TRUE(h.settle());
        h.quit();
        EXPECT_TRUE(h.model.deletedItemIds(h.userId).isEmpty())
            << h.model.deletedItemIds(h.userId).join(u' ').toStdString();
        EXPECT_EQ(h.model.liveItems(h.userId).size(), live);
        EXPECT_TRUE(h.localByTitle(u"Last"_s));
        EXPECT_EQ(h.localReminders().size(), std::size_t(live));
    }
}

// A list missing from the database at a start, while its lists have not settled, may only be
// late (an account whose lists come up after the app): it is held, not deleted on the server nor
// made anew here. When it shows, its reminders keep their server items, and what the phone changed
// meanwhile comes down. One still missing once the lists have settled was removed: it goes on the
// server with its reminders.
TEST(SyncE2e, AListMissingBeforeTheListsSettleIsHeldUntilItShowsOrTheyHaveSettled)
{
    SyncE2eHarness h;
    const QString errands = h.localList(u"Errands"_s);
    const QString old = h.localList(u"Old"_s);
    h.localReminder({.title = u"Milk"_s, .listId = errands});
    h.localReminder({.title = u"Bread"_s, .listId = errands});
    h.localReminder({.title = u"Gone with its list"_s, .listId = old});
    h.localReminder({.title = u"Home"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    h.quit();
    const auto withErrands = h.store.savedCopy();
    const QString milk = h.phone->findByTitle(u"Milk"_s);
    const QString gone = h.phone->findByTitle(u"Gone with its list"_s);
    const auto itemsBefore = h.model.liveItems(h.userId).size();

    h.deleteLocalList(errands);
    h.deleteLocalList(old);
    h.store.setListsSettled(false);
    h.launch();
    ASSERT_TRUE(h.settle());
    h.phone->setTitle(milk, u"Milk (v2)"_s);
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.model.deletedItemIds(h.userId).isEmpty());
    EXPECT_EQ(h.phone->lists().size(), 3);
    EXPECT_FALSE(h.localByTitle(u"Milk (v2)"_s));
    EXPECT_EQ(h.store.lists().size(), 1);

    // The list shows again as it was (the other one does not).
    auto back = withErrands;
    std::erase_if(back.state.lists, [&](const ReminderList &list) { return list.id == old; });
    std::erase_if(back.state.reminders, [&](const Reminder &reminder) { return reminder.listId == old; });
    back.generation = h.store.savedCopy().generation;
    const qsizetype before = h.journalSize();
    h.store.putBack(back);
    ASSERT_TRUE(h.settle());
    // What came back as it was goes nowhere: sent again, it would write over the phone's copy.
    for (const auto &entry : h.server.journal().mid(before)) {
        EXPECT_FALSE(entry.request.body.contains(R"("title":"Bread")")) << entry.request.body.toStdString();
    }
    EXPECT_TRUE(h.localByTitle(u"Milk (v2)"_s));
    EXPECT_EQ(h.localByTitle(u"Milk (v2)"_s)->listId, errands);
    EXPECT_EQ(h.phone->reminder(milk)->value("title"_L1).toString(), u"Milk (v2)"_s);
    EXPECT_EQ(h.model.liveItems(h.userId).size(), itemsBefore);
    EXPECT_TRUE(h.model.deletedItemIds(h.userId).isEmpty());

    // Before the lists settle, a list that leaves while the app runs is held too.
    const auto withBoth = h.store.savedCopy();
    h.deleteLocalList(errands);
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.model.deletedItemIds(h.userId).isEmpty());
    auto again = withBoth;
    again.generation = h.store.savedCopy().generation;
    h.store.putBack(again);
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.localByTitle(u"Milk (v2)"_s));
    EXPECT_TRUE(h.model.deletedItemIds(h.userId).isEmpty());

    h.store.setListsSettled(true);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.model.deletedItemIds(h.userId), QStringList {gone});
    EXPECT_EQ(h.phone->lists().size(), 2);
    EXPECT_TRUE(converged(h));
}

// A store that keeps what it acknowledged (the reminders file) cannot have lost the app's last
// writes: a reminder of the last apply that is gone at the next start was deleted.
TEST(SyncE2e, AReminderJustPulledAndDeletedWhileClosedIsDeletedOnTheService)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"Stays"_s});
    h.launch();
    h.phone->createReminder({.title = u"Just pulled"_s});
    ASSERT_TRUE(h.settle());
    h.quit();
    h.deleteLocal(h.localByTitle(u"Just pulled"_s)->id);
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.localByTitle(u"Just pulled"_s));
    EXPECT_TRUE(h.serverItemsTitled(u"Just pulled"_s).isEmpty());
    EXPECT_TRUE(converged(h));
}

// A task database that restarts while the app runs may lose reminders it had taken; the store
// names them. They are no deletions: the service keeps them and they come back from it, with no
// user action logged, also when the app is killed before it brought them back. A deletion made at
// the same time still reaches the service.
TEST(SyncE2e, RemindersTheDatabaseLosesWhileRunningComeBackFromTheService)
{
    SyncE2eHarness h;
    for (const auto *title : {"Kept", "Lost 1", "Lost 2", "Deleted here"}) {
        h.phone->createReminder({.title = QString::fromUtf8(title)});
    }
    h.launch();
    ASSERT_TRUE(h.settle());
    const QString deletedOnServer = h.phone->findByTitle(u"Deleted here"_s);
    // The loss comes while a pass waits for its first answer, so that pass still pushes the
    // journal's changes since its cursor, the losses among them.
    h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::delayed(5s));
    h.editLocal(h.localByTitle(u"Kept"_s)->id, [](Reminder &reminder) { reminder.notes = u"edited here"_s; });
    ASSERT_TRUE(h.clock.runUntil([&] { return h.service->isCloudSyncRunnerActive(); }, 1min));
    h.store.loseRemindersAsARestartedDatabaseWould({h.localByTitle(u"Lost 1"_s)->id, h.localByTitle(u"Lost 2"_s)->id});
    h.deleteLocal(h.localByTitle(u"Deleted here"_s)->id);
    ASSERT_TRUE(h.settle());

    EXPECT_TRUE(h.logged(SyncText::logLostByDatabasePrefix + u"2"_s));
    EXPECT_TRUE(h.localByTitle(u"Lost 1"_s));
    EXPECT_TRUE(h.localByTitle(u"Lost 2"_s));
    EXPECT_FALSE(h.localByTitle(u"Deleted here"_s));
    EXPECT_EQ(h.model.deletedItemIds(h.userId), QStringList {deletedOnServer});
    for (const auto &line : h.service->activityLog().activityLogs()) {
        EXPECT_FALSE(line.category == ActivityText::categoryUser && line.summary.contains(u"Lost "_s))
            << line.summary.toStdString();
    }
    EXPECT_TRUE(converged(h));

    // Lost again, and the app killed in the pass that would bring it back: the next start must
    // not take it for a deletion made while the app was closed.
    h.store.loseRemindersAsARestartedDatabaseWould({h.localByTitle(u"Kept"_s)->id});
    ASSERT_TRUE(h.interruptPass([&] { return !h.service->syncState().remindersLostByDatabase().isEmpty(); },
        SyncE2eHarness::Interruption::Kill));
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.localByTitle(u"Kept"_s));
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 3);
    EXPECT_TRUE(h.service->syncState().remindersLostByDatabase().isEmpty());
    EXPECT_TRUE(converged(h));
}

// A reminder the database lost and then shows again under its own id, before any pass brought it
// back, is an ordinary reminder again: its later deletion here goes up.
TEST(SyncE2e, ALostReminderTheDatabaseShowsAgainCanBeDeleted)
{
    SyncE2eHarness h;
    h.phone->createReminder({.title = u"Found again"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    const Reminder found = *h.localByTitle(u"Found again"_s);
    h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::delayed(10s));
    h.store.loseRemindersAsARestartedDatabaseWould({found.id});
    ASSERT_TRUE(h.clock.runUntil([&] { return !h.service->syncState().remindersLostByDatabase().isEmpty(); }, 1min));
    h.store.bringBackAsARestartedDatabaseWould({found});
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.service->syncState().remindersLostByDatabase().isEmpty());

    h.deleteLocal(found.id);
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.model.liveItems(h.userId).isEmpty());
    EXPECT_TRUE(converged(h));
}

// A reminder the last apply made, deleted here while a pass runs, is the user's deletion even when
// the pass's own read of the store is the first to see it: killed before it went up, the app
// deletes it on the service at the next start instead of restoring it as the database's loss.
TEST(SyncE2e, ADeletionFirstSeenByAPassIsTheUsers)
{
    SyncE2eHarness h;
    h.launch();
    h.phone->createReminder({.title = u"Made on the phone"_s});
    const QString other = h.phone->createReminder({.title = u"Other"_s});
    ASSERT_TRUE(h.settle());
    const QString made = h.localByTitle(u"Made on the phone"_s)->id;

    bool deleted = false;
    h.service->setAfterEachPassAwait([&] {
        if (!deleted) {
            deleted = true;
            h.deleteLocal(made);
        }
    });
    h.phone->setTitle(other, u"Other (v2)"_s);
    // Killed once the pass has applied what it pulled, before its deletion goes up.
    ASSERT_TRUE(h.interruptPass(
        [&] {
            return deleted && h.service->syncState().cloudPullCursor() == h.model.currentCursor(h.userId)
                && h.serverItemsTitled(u"Made on the phone"_s).size() == 1;
        },
        SyncE2eHarness::Interruption::Kill));
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.localByTitle(u"Made on the phone"_s));
    EXPECT_TRUE(h.serverItemsTitled(u"Made on the phone"_s).isEmpty());
    EXPECT_TRUE(converged(h));
}

// A list created here while the app was closed (or before a pass that failed) must reach the
// server even when it holds no reminder yet (seed 41 of the random test once ran into this).
TEST(SyncE2e, EmptyListCreatedWhileClosedReachesTheServer)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"Anything"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    h.quit();

    h.localList(u"Errands"_s);
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(converged(h));
}

// A list renamed here while the app was closed goes up at the next start, and one the phone renamed
// meanwhile comes down: the snapshot's names undo neither.
TEST(SyncE2e, ListsRenamedWhileClosedKeepTheNameOfTheSideThatRenamedThem)
{
    SyncE2eHarness h;
    const QString home = h.localList(u"Home"_s);
    const QString work = h.localList(u"Work"_s);
    h.localReminder({.title = u"Vacuum"_s, .listId = home});
    h.localReminder({.title = u"Report"_s, .listId = work});
    h.launch();
    ASSERT_TRUE(h.settle());
    h.quit();

    h.renameLocalList(home, u"House"_s);
    h.phone->renameList(h.phone->findListByName(u"Work"_s), u"Office"_s);
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(converged(h));
    EXPECT_EQ(h.store.list(home)->title, u"House"_s);
    EXPECT_EQ(h.store.list(work)->title, u"Office"_s);
}

TEST(SyncE2e, LostReminderMappingIsRepairedWithoutDuplicates)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"Mine"_s, .notes = u"from this machine"_s});
    h.localReminder({.title = u"Mine too"_s, .due = SyncE2eHarness::at(u"2026-02-01T03:00:00.000Z"_s)});
    h.phone->createReminder({.title = u"From the phone"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.model.liveItems(h.userId).size(), 3);
    h.quit();

    {
        FileUserDefaults defaults(h.dir.filePath(u"defaults.json"_s));
        defaults.remove(MatchingText::keyReminderMap);
    }
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(converged(h));
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 3);
    EXPECT_EQ(h.localReminders().size(), 3u);
}

// A completed one-off that looks exactly like an already synced completed reminder, created while
// the app was closed: the restart reconciliation cannot tell whether it is a stray duplicate or a
// reminder of its own, so the pass stops and changes nothing.
TEST(SyncE2e, AmbiguousRestartPlanStopsThePass)
{
    SyncE2eHarness h;
    const QDateTime due = SyncE2eHarness::at(u"2026-01-04T01:00:00.000Z"_s);
    h.localReminder({.title = u"Pills"_s, .due = due, .completed = true});
    h.launch();
    ASSERT_TRUE(h.settle());
    h.quit();

    const QString twin = h.localReminder({.title = u"Pills"_s, .due = due, .completed = true});
    const qsizetype before = h.journalSize();
    h.launch();
    ASSERT_TRUE(h.clock.runUntil([&] { return !h.service->isCloudSyncRunnerActive(); }, 10min));

    EXPECT_TRUE(h.logged(u"重启对账发现 1 条无法安全判定的本地提醒"_s));
    EXPECT_EQ(h.lastStatus(), SyncText::statusFailurePrefix + SyncText::syncFailed + SyncText::statusSuffix);
    EXPECT_FALSE(h.syncRequestLines(before).contains(u"POST /reminders/upsert"_s))
        << h.syncRequestLines(before).join(u", "_s).toStdString();
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 1);
    EXPECT_TRUE(h.store.reminder(twin)) << "nothing local is removed";
    EXPECT_TRUE(h.service->syncState().cloudPushCursorNeedsRebase()) << "the next pass tries the restart path again";
}

} // namespace
} // namespace quorvin::test

#include "Convergence.h"
#include "SyncE2eHarness.h"
#include "activity/ActivityLog.h"
#include "activity/Strings.h"
#include "matching/CloudIDMappingIndex.h"
#include "reminders/Strings.h"
#include "sync/Strings.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace quorvin::test {
namespace {

TEST(SyncE2e, DeletesOnBothSides)
{
    SyncE2eHarness h;
    const QString keep = h.localReminder({.title = u"Keep"_s});
    h.localReminder({.title = u"Phone deletes"_s});
    const QString macDeletes = h.localReminder({.title = u"Mac deletes"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    const QString macDeletesOnServer = h.phone->findByTitle(u"Mac deletes"_s);

    h.phone->deleteReminder(h.phone->findByTitle(u"Phone deletes"_s));
    h.deleteLocal(macDeletes);
    ASSERT_TRUE(h.settle());

    EXPECT_TRUE(converged(h));
    EXPECT_FALSE(h.localByTitle(u"Phone deletes"_s));
    EXPECT_TRUE(h.store.reminder(keep));
    EXPECT_TRUE(h.model.deletedItemIds(h.userId).contains(macDeletesOnServer));
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 1);
}

// A reminder made here goes up and is answered, then a later request of the same push fails; the
// phone deletes the reminder before the push goes again. The push that goes again sends nothing
// of it (it is as it went up): the phone's deletion stands, here too.
TEST(SyncE2e, APhoneDeletionOfAnUploadOfAFailedPushStands)
{
    SyncE2eHarness h;
    // No pass but the retry runs after the failed one, and it pulls the phone's deletion.
    h.server.addFault(u"GET"_s, u"/sync/wait"_s, CloudFault::hanging(), -1);
    h.localReminder({.title = u"Existing"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    CloudFault dropped = CloudFault::dropped();
    dropped.applyFirst = true;
    h.server.addFault(u"POST"_s, u"/reminders/complete"_s, dropped);
    h.localReminder({.title = u"Made here"_s});
    ASSERT_TRUE(h.clock.runUntil([&] { return h.logged(SyncText::logPassFailedPrefix); }, 1min));
    const auto made = h.phone->findByTitle(u"Made here"_s);
    ASSERT_FALSE(made.isEmpty());
    h.phone->deleteReminder(made);
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.localByTitle(u"Made here"_s));
    EXPECT_TRUE(h.serverItemsTitled(u"Made here"_s).isEmpty());
    EXPECT_TRUE(converged(h));
}

TEST(SyncE2e, ListRenamesAndDeletesOnBothSides)
{
    SyncE2eHarness h;
    const QString home = h.localList(u"Home"_s);
    const QString work = h.localList(u"Work"_s);
    const QString trips = h.localList(u"Trips"_s);
    h.localReminder({.title = u"Vacuum"_s, .listId = home});
    h.localReminder({.title = u"Report"_s, .listId = work});
    h.localReminder({.title = u"Pack"_s, .listId = trips});
    h.launch();
    ASSERT_TRUE(h.settle());
    const auto serverListNamed = [&](const QString &name) { return h.phone->findListByName(name); };
    const QString workOnServer = serverListNamed(u"Work"_s);
    const QString tripsOnServer = serverListNamed(u"Trips"_s);
    ASSERT_FALSE(workOnServer.isEmpty());

    // The phone renames one list and deletes another (with its reminder); this machine renames
    // and deletes too.
    h.phone->renameList(workOnServer, u"Office"_s);
    h.phone->deleteList(tripsOnServer);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.store.list(work)->title, u"Office"_s);
    EXPECT_FALSE(h.store.list(trips));
    EXPECT_FALSE(h.localByTitle(u"Pack"_s));
    EXPECT_TRUE(converged(h));

    h.renameLocalList(work, u"Office 2"_s);
    h.deleteLocalList(home);
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(converged(h));
    EXPECT_TRUE(serverListNamed(u"Home"_s).isEmpty());
    EXPECT_FALSE(serverListNamed(u"Office 2"_s).isEmpty());
    EXPECT_TRUE(h.phone->findByTitle(u"Vacuum"_s).isEmpty());
    EXPECT_EQ(h.phone->reminder(h.phone->findByTitle(u"Report"_s))->value("list_name"_L1).toString(), u"Office 2"_s);
}

// A reminder made here in a list the phone has just deleted reaches the service in the pass that
// pulls that deletion, before the pass applies it: the deletion never took it, so it lives on in
// another list, on both sides.
TEST(SyncE2e, AReminderMadeHereAsThePhoneDeletesItsListLivesOn)
{
    SyncE2eHarness h;
    const QString home = h.localList(u"Home"_s);
    const QString trips = h.localList(u"Trips"_s);
    h.localReminder({.title = u"Vacuum"_s, .listId = home});
    h.localReminder({.title = u"Pack"_s, .listId = trips});
    h.launch();
    ASSERT_TRUE(h.settle());
    const QString tripsOnServer = h.phone->findListByName(u"Trips"_s);
    ASSERT_FALSE(tripsOnServer.isEmpty());

    // The phone's deletion reaches this machine with the pull of the pass the new reminder starts.
    h.server.addFault(u"GET"_s, u"/sync/wait"_s, CloudFault::hanging(), -1);
    h.clock.advance(std::chrono::minutes(1));
    h.phone->deleteList(tripsOnServer);
    h.localReminder({.title = u"Passport"_s, .listId = trips});
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.localByTitle(u"Pack"_s));
    EXPECT_TRUE(h.localByTitle(u"Passport"_s));
    EXPECT_FALSE(h.phone->findByTitle(u"Passport"_s).isEmpty());
    EXPECT_TRUE(converged(h));
}

// The service keeps reminders in a list the phone deleted (uploads from here that landed right
// after the deletion, which this machine has applied already): a new one and one synced before.
// They go to the default list, here and on the service, and the passes go on.
TEST(SyncE2e, RemindersTheServiceKeepsInADeletedListGoToTheDefaultList)
{
    SyncE2eHarness h;
    const QString trips = h.localList(u"Trips"_s);
    h.localReminder({.title = u"Pack"_s, .listId = trips});
    h.localReminder({.title = u"Tickets"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    const QString tripsOnServer = h.phone->findListByName(u"Trips"_s);
    h.phone->deleteList(tripsOnServer);
    ASSERT_TRUE(h.settle());
    ASSERT_FALSE(h.store.list(trips));

    const auto intoTrips = [&](QJsonObject &record) {
        record.insert(u"list_id"_s, tripsOnServer);
        record.insert(u"list_name"_s, u"Trips"_s);
    };
    h.phone->editReminder(h.phone->createReminder({.title = u"Passport"_s}), intoTrips);
    h.phone->editReminder(h.phone->findByTitle(u"Tickets"_s), intoTrips);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.service->lastSyncAttemptStatus(), u"成功（云端同步完成）"_s);
    const auto defaultList = h.store.defaultListForNewReminders();
    ASSERT_TRUE(defaultList);
    for (const auto &title : {u"Passport"_s, u"Tickets"_s}) {
        const auto here = h.localByTitle(title);
        ASSERT_TRUE(here) << title.toStdString();
        EXPECT_EQ(here->listId, defaultList->id);
        const auto onService = h.phone->reminder(h.phone->findByTitle(title));
        ASSERT_TRUE(onService);
        EXPECT_EQ(onService->value(u"list_id"_s).toString(), h.phone->findListByName(defaultList->title));
    }
    EXPECT_TRUE(converged(h));
}

// The phone's list "Trips", with one reminder of the phone's, synced here; then Quorvin is quit.
// Returns the list's id here.
QString phonesListSyncedThenClosed(SyncE2eHarness &h)
{
    h.launch();
    const QString tripsOnServer = h.phone->createList(u"Trips"_s);
    h.phone->createReminder({.title = u"Phone's"_s, .listId = tripsOnServer});
    EXPECT_TRUE(h.settle());
    const auto phones = h.localByTitle(u"Phone's"_s);
    h.quit();
    return phones ? phones->listId : QString();
}

// While the app is closed, the user moves a synced reminder into a list the phone made and makes a
// new one there; the start sends both up, and the phone deletes that list at some await of that
// start (before it, during it, or after). Whatever the moment, and whether the pass goes on, its
// pull fails and is tried again, the move's answer is lost, or the app is killed right then (after
// the move went up, before the deletion comes down): the service deletes with the list only what it
// held in it, and this machine deletes nothing else, here or there. A reminder the service still
// holds lives on in the default list on both sides, and the activity log says where it went.
TEST(SyncE2e, RemindersTheServiceStillHoldsOutliveThePhonesDeletionOfTheirList)
{
    enum class Path { Runs, AfterAFailedPull, MoveInDoubt, Killed };
    for (const Path path : {Path::Runs, Path::AfterAFailedPull, Path::MoveInDoubt, Path::Killed}) {
        for (int at = 0;; ++at) {
            SCOPED_TRACE(::testing::Message() << "path " << int(path) << ", deleted at await " << at);
            SyncE2eHarness h;
            const QString moved = h.localReminder({.title = u"Moved"_s});
            const QString trips = phonesListSyncedThenClosed(h);
            ASSERT_FALSE(trips.isEmpty());
            const QString tripsOnServer = h.phone->findListByName(u"Trips"_s);
            h.clock.advance(std::chrono::minutes(1));
            h.editLocal(moved, [&](Reminder &reminder) { reminder.listId = trips; });
            const QString made = h.localReminder({.title = u"Made"_s, .listId = trips});
            if (path == Path::MoveInDoubt) {
                h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::appliedThenAnswer(502));
            }
            const qsizetype before = h.journalSize();

            int seen = 0;
            bool deleted = false;
            const auto deleteTrips = [&] {
                deleted = true;
                h.phone->deleteList(tripsOnServer);
                if (path == Path::AfterAFailedPull) {
                    h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::answer(503), 2);
                }
            };
            if (at == 0) {
                deleteTrips();
            }
            h.afterEachPassAwait = [&] {
                if (++seen == at && !deleted) {
                    deleteTrips();
                }
            };
            h.launch();
            if (path == Path::Killed
                && h.interruptPass(
                    [&] { return deleted; }, SyncE2eHarness::Interruption::Kill, std::chrono::minutes(10))) {
                h.afterEachPassAwait = {};
                h.launch();
            }
            ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
            h.service->setAfterEachPassAwait({});
            h.afterEachPassAwait = {};
            if (!deleted) {
                break;
            }

            EXPECT_TRUE(converged(h));
            EXPECT_FALSE(h.localByTitle(u"Phone's"_s));
            EXPECT_FALSE(h.store.list(trips));
            // The user deleted nothing on this machine.
            for (const CloudJournalEntry &entry : h.server.journal().mid(before)) {
                EXPECT_NE(entry.request.path(), u"/reminders/delete"_s) << entry.request.body.toStdString();
            }
            // Each went with the list only where the service held it there; deleted while the app
            // was closed, the service held neither there.
            for (const QString &id : {moved, made}) {
                const auto reminder = h.store.reminder(id);
                EXPECT_TRUE(reminder ? reminder->listId == h.defaultListId() : at > 0);
            }
            if (at == 0) {
                const auto &entries = h.service->activityLog().activityLogs();
                EXPECT_TRUE(std::any_of(entries.cbegin(), entries.cend(), [&](const ActivityLogLine &entry) {
                    return entry.summary.contains(u"Trips"_s)
                        && entry.summary.contains(h.store.list(h.defaultListId())->title)
                        && entry.details.contains(u"Made"_s);
                }));
                // Moved by the sync, not by the user.
                EXPECT_TRUE(std::none_of(entries.cbegin(), entries.cend(), [](const ActivityLogLine &entry) {
                    return entry.summary.startsWith(ActivityText::localSummaryPrefix);
                }));
            }
            if (HasFailure()) {
                return;
            }
        }
    }
}

// A start moves a reminder made here while the app was closed out of the list the phone deleted
// meanwhile, then fails. A change made here during the pause holds more than the move left in the
// reminder: it is no news of the failed pass's writes, so its pass runs at once, not at the retry.
TEST(SyncE2e, AChangeHereToAReminderTheFailedPassMovedOutOfADeletedListStartsAPassAtOnce)
{
    SyncE2eHarness h;
    const QString trips = phonesListSyncedThenClosed(h);
    ASSERT_FALSE(trips.isEmpty());
    h.clock.advance(1min);
    const QString made = h.localReminder({.title = u"Made"_s, .listId = trips});
    h.phone->deleteList(h.phone->findListByName(u"Trips"_s));
    h.afterEachPassAwait = [&, failing = false]() mutable {
        if (!failing && h.store.reminder(made)->listId == h.defaultListId()) {
            failing = true;
            h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::answer(503));
        }
    };
    h.launch();
    ASSERT_TRUE(h.clock.runUntil([&] { return h.logged(SyncText::logPassFailedPrefix); }, 1min));
    h.service->setAfterEachPassAwait({});
    h.afterEachPassAwait = {};

    h.editLocal(made, [](Reminder &reminder) { reminder.notes = u"edited here"_s; });
    EXPECT_TRUE(h.clock.runUntil(
        [&] { return h.logged(SyncText::logPassStartPrefix + RemindersText::reasonEventKitChange + u"]"_s); }, 2s));
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.serverItemsTitled(u"Made"_s).value(0).value("notes"_L1).toString(), u"edited here"_s);
    EXPECT_TRUE(converged(h));
}

// A reminder made here while the app was closed goes up at the start; the service stores it but
// the answer is lost. The user moves it into the phone's list "Trips" and the app stops before the
// move goes up; the phone edits it and deletes "Trips". At the next start it goes back to the
// default list here (the service never had it in "Trips") and ends the same on both sides, as one
// reminder: with the phone's edit when that came after the user's move, as this machine holds it
// when the move came last.
TEST(SyncE2e, AReminderKeptFromAListThePhoneDeletedEndsTheSameOnBothSides)
{
    for (const bool phoneEditsLast : {true, false}) {
        SCOPED_TRACE(phoneEditsLast ? "the phone edits last" : "moved here last");
        SyncE2eHarness h;
        h.localReminder({.title = u"Existing"_s});
        const QString trips = phonesListSyncedThenClosed(h);
        ASSERT_FALSE(trips.isEmpty());
        const QString tripsOnServer = h.phone->findListByName(u"Trips"_s);

        h.clock.advance(1min);
        const QString made = h.localReminder({.title = u"Made"_s});
        h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::appliedThenAnswer(502));
        h.launch();
        ASSERT_TRUE(h.clock.runUntil([&] { return h.logged(SyncText::logPassFailedPrefix); }, 1min));
        const QString madeOnServer = h.phone->findByTitle(u"Made"_s);
        ASSERT_FALSE(madeOnServer.isEmpty());
        const auto phoneEdits = [&] { h.phone->setTitle(madeOnServer, u"Made, edited on the phone"_s); };
        if (!phoneEditsLast) {
            phoneEdits();
        }
        h.clock.advance(1s);
        h.editLocal(made, [&](Reminder &reminder) { reminder.listId = trips; });
        h.quit();
        h.clock.advance(1min);
        if (phoneEditsLast) {
            phoneEdits();
        }
        h.phone->deleteList(tripsOnServer);
        h.clock.advance(1min);
        h.launch();
        ASSERT_TRUE(h.settle()) << h.unrest().toStdString();

        EXPECT_TRUE(converged(h)) << h.traceOf(u"Made"_s).toStdString();
        const QString title = phoneEditsLast ? u"Made, edited on the phone"_s : u"Made"_s;
        EXPECT_EQ(h.serverItemsTitled(title).size(), 1);
        const auto kept = h.store.reminder(made);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->title, title);
        EXPECT_EQ(kept->listId, h.defaultListId());
        if (HasFailure()) {
            return;
        }
    }
}

// The first pass takes the list up; when `closed`, Quorvin is quit so the deletion that follows
// is found at the next start rather than as it happens.
QString listAfterFirstPass(SyncE2eHarness &h, const QString &name, bool closed)
{
    h.launch();
    EXPECT_TRUE(h.settle());
    const QString onServer = h.phone->findListByName(name);
    if (closed) {
        h.quit();
    }
    return onServer;
}

// A list deleted here while the phone, which has not heard of it, puts reminders into it: a new
// one, and one this machine knows from another list. Whether the app was closed or ran, the
// deletion goes up with the reminders this machine had in the list; what the phone put there
// lives on in the default list on both sides, and the activity log says where it went.
TEST(SyncE2e, AListDeletedHereTakesOnlyWhatThisMachineHadInIt)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "running");
        SyncE2eHarness h;
        const QString errands = h.localList(u"Errands"_s);
        const QString milk = h.localReminder({.title = u"Milk"_s, .listId = errands});
        const QString movedHere = h.localReminder({.title = u"Moved on the phone"_s});
        const QString errandsOnServer = listAfterFirstPass(h, u"Errands"_s, closed);

        h.deleteLocalList(errands);
        h.phone->createReminder({.title = u"Phone added"_s, .listId = errandsOnServer});
        h.phone->moveToList(h.phone->findByTitle(u"Moved on the phone"_s), errandsOnServer);
        if (closed) {
            h.launch();
        }
        ASSERT_TRUE(h.settle()) << h.unrest().toStdString();

        EXPECT_TRUE(converged(h));
        EXPECT_TRUE(h.phone->findListByName(u"Errands"_s).isEmpty());
        EXPECT_TRUE(!h.store.reminder(milk) && h.serverItemsTitled(u"Milk"_s).isEmpty());
        const QString inbox = h.store.list(h.defaultListId())->title;
        for (const QString &title : {u"Phone added"_s, u"Moved on the phone"_s}) {
            const auto onServer = h.serverItemsTitled(title);
            ASSERT_EQ(onServer.size(), 1) << title.toStdString();
            EXPECT_EQ(onServer.front().value("list_id"_L1).toString(), h.phone->findListByName(inbox));
            EXPECT_EQ(h.localByTitle(title)->listId, h.defaultListId()) << title.toStdString();
        }
        EXPECT_EQ(h.localByTitle(u"Moved on the phone"_s)->id, movedHere);
        const auto &entries = h.service->activityLog().activityLogs();
        EXPECT_TRUE(std::any_of(entries.cbegin(), entries.cend(), [&](const ActivityLogLine &entry) {
            return entry.summary.contains(u"Errands"_s) && entry.summary.contains(inbox)
                && entry.details.contains(u"Phone added"_s);
        }));
    }
}

// The only list here is deleted, and the phone puts a reminder into it. With no other list to keep
// that reminder in, the list stays on the service and comes back here with it, at the start when
// the app was closed, at once when it ran; what this machine had in the list is deleted on both
// sides.
TEST(SyncE2e, AListDeletedHereThatTheServiceKeepsComesBack)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "running");
        SyncE2eHarness h;
        const QString only = h.defaultListId();
        const QString name = h.store.list(only)->title;
        h.localReminder({.title = u"Milk"_s});
        const QString onServer = listAfterFirstPass(h, name, closed);

        h.deleteLocalList(only);
        h.phone->createReminder({.title = u"Phone added"_s, .listId = onServer});
        if (closed) {
            h.launch();
        }
        ASSERT_TRUE(h.settle()) << h.unrest().toStdString();

        EXPECT_TRUE(converged(h));
        EXPECT_TRUE(h.model.list(h.userId, onServer));
        const auto added = h.localByTitle(u"Phone added"_s);
        ASSERT_TRUE(added);
        EXPECT_EQ(h.store.list(added->listId)->title, name);
        EXPECT_FALSE(h.localByTitle(u"Milk"_s));
        EXPECT_TRUE(h.serverItemsTitled(u"Milk"_s).isEmpty());
    }
}

// A list deleted here into which the phone put reminders. Right after the pass pulled them, the
// phone edits one, deletes another and puts a third there. The moves to the default list go by
// what the service holds by then: the edit stays and the deletion too, on both sides, and the
// third lives on with the first.
TEST(SyncE2e, WhatThePhoneDoesInAListDeletedHereAfterThePullStays)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "running");
        SyncE2eHarness h;
        // The pass that pulls the phone's reminders is the one that deletes the list.
        h.server.addFault(u"GET"_s, u"/sync/wait"_s, CloudFault::hanging(), -1);
        const QString errands = h.localList(u"Errands"_s);
        h.localReminder({.title = u"Milk"_s, .listId = errands});
        const QString errandsOnServer = listAfterFirstPass(h, u"Errands"_s, closed);

        h.deleteLocalList(errands);
        const QString edited = h.phone->createReminder({.title = u"Phone added"_s, .listId = errandsOnServer});
        const QString deleted = h.phone->createReminder({.title = u"Phone deleted"_s, .listId = errandsOnServer});
        const qsizetype before = h.journalSize();
        bool acted = false;
        h.afterEachPassAwait = [&] {
            if (!acted && h.syncRequestLines(before).contains(u"GET /sync"_s)) {
                acted = true;
                h.phone->setTitle(edited, u"Phone added, edited"_s);
                h.phone->deleteReminder(deleted);
                h.phone->createReminder({.title = u"Phone late"_s, .listId = errandsOnServer});
            }
        };
        if (closed) {
            h.launch();
        } else {
            h.service->setAfterEachPassAwait(h.afterEachPassAwait);
        }
        ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
        h.service->setAfterEachPassAwait({});
        ASSERT_TRUE(acted);

        EXPECT_TRUE(converged(h));
        EXPECT_TRUE(h.serverItemsTitled(u"Phone added"_s).isEmpty());
        EXPECT_TRUE(h.serverItemsTitled(u"Phone deleted"_s).isEmpty());
        for (const QString &title : {u"Phone added, edited"_s, u"Phone late"_s}) {
            EXPECT_EQ(h.serverItemsTitled(title).size(), 1) << title.toStdString();
            const auto kept = h.localByTitle(title);
            EXPECT_TRUE(kept && kept->listId == h.defaultListId()) << title.toStdString();
        }
    }
}

// Deletes made while this machine is not running, on the phone and here. The first pass after the
// launch asks for the server's changes since its stored cursor before the full snapshot, so the
// phone's delete arrives whether or not full snapshots list tombstones; a reminder that is mapped
// but gone from the local store was deleted here, and its deletion goes up. A stored cursor the
// server no longer knows gets a full snapshot at once, which the pass then goes on with. Whether
// every mapped reminder is gone is judged on the store as the launch found it, before the phone's
// deletes are applied.
TEST(SyncE2e, DeletesOnEachSideWhileClosed)
{
    enum class Case { Tombstones, NoTombstones, UnknownCursor, NothingStays };
    for (const Case variant : {Case::Tombstones, Case::NoTombstones, Case::UnknownCursor, Case::NothingStays}) {
        SCOPED_TRACE(int(variant));
        SyncE2eHarness h;
        h.model.setTombstonesInFullSnapshots(variant != Case::NoTombstones);
        if (variant != Case::NothingStays) {
            h.localReminder({.title = u"Stays"_s});
        }
        h.localReminder({.title = u"Deleted by phone"_s});
        const QString deletedHere = h.localReminder({.title = u"Deleted here"_s});
        h.launch();
        ASSERT_TRUE(h.settle());
        h.quit();

        const QString deletedHereOnServer = h.phone->findByTitle(u"Deleted here"_s);
        h.phone->deleteReminder(h.phone->findByTitle(u"Deleted by phone"_s));
        h.deleteLocal(deletedHere);
        if (variant == Case::UnknownCursor) {
            FileUserDefaults(h.dir.filePath(u"defaults.json"_s)).setString(u"Quorvin.CloudPullCursor"_s, u"g9-1"_s);
        }
        const qsizetype before = h.journalSize();
        h.launch();
        ASSERT_TRUE(h.settle());

        EXPECT_TRUE(converged(h));
        EXPECT_FALSE(h.localByTitle(u"Deleted by phone"_s));
        EXPECT_FALSE(h.localByTitle(u"Deleted here"_s));
        EXPECT_TRUE(h.model.deletedItemIds(h.userId).contains(deletedHereOnServer));
        EXPECT_EQ(h.model.liveItems(h.userId).size(), variant == Case::NothingStays ? 0 : 1);
        // The full snapshot first, then the changes since the cursor: a deletion between the two
        // is in the second.
        QList<bool> withCursor;
        for (const CloudJournalEntry &entry : h.server.journal().mid(before)) {
            if (entry.request.method == u"GET"_s && entry.request.path() == u"/sync"_s && withCursor.size() < 2) {
                withCursor << entry.request.hasQuery;
            }
        }
        EXPECT_EQ(withCursor, QList<bool>({false, true}));
    }
}

} // namespace
} // namespace quorvin::test

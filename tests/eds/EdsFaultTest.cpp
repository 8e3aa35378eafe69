#include "EdsMachine.h"
#include "EdsTestSession.h"

#include "activity/DiagnosticLog.h"
#include "matching/CloudSyncState.h"
#include "platform/concurrency/ManualClock.h"
#include "platform/defaults/FileUserDefaults.h"
#include "support/WaitFor.h"
#include "support/cloudserver/CloudServer.h"
#include "support/cloudserver/InProcessHttpSession.h"
#include "support/cloudserver/Phone.h"
#include "sync/QuorvinMacService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <thread>

using namespace quorvin;
using namespace quorvin::test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The to-dos the task database has saved in its files, over all lists.
int savedTodos()
{
    int count = 0;
    QDirIterator files(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(u"evolution/tasks"_s), {u"tasks.ics"_s},
        QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            count += int(file.readAll().count("BEGIN:VTODO"));
        }
    }
    return count;
}

} // namespace

// A list's backend that could not save what it took and then died comes back without it, bearing
// an older revision than the store last read. However late the store handles the death, what the
// list lost of what the store last read there goes back as it was read, under its own UIDs: the
// store's new to-dos and its edit, and another app's to-do with all it holds; none of it counts
// as removed. After a restart that lost nothing, another app's removal is a removal. A database
// that cannot open the list when it is back is gone as a whole for the store; what the list lost
// goes back once it can be read again.
TEST(EdsFault, WhatARestartedDatabaseLostGoesBack)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    ManualClock clock {QDateTime::currentDateTimeUtc()};
    EdsReminderStore store(clock);
    store.setListsSettleTimes(1s, 200ms);
    const auto list = store.saveList(ReminderList {{}, u"Errands"_s, u"local-stub"_s});
    const auto draft = [&](const QString &title) {
        Reminder reminder;
        reminder.title = title;
        reminder.listId = list.id;
        return reminder;
    };
    const auto uids = [&] { return EdsTestSession::otherApp({u"uids"_s, list.id}).split(u'\n', Qt::SkipEmptyParts); };
    const auto savedCount = [&] {
        QFile file(EdsTestSession::listFile(list.id));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("BEGIN:VTODO")) : -1;
    };
    auto edited = store.saveReminder(draft(u"Buy milk"_s));
    const auto kept = store.saveReminder(draft(u"Return the drill"_s)).id;
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return savedCount() == 2; }));

    EdsTestSession::failSaves(list.id);
    QStringList pulled;
    for (int i = 0; i < 20; ++i) {
        pulled << store.saveReminder(draft(u"Pulled %1"_s.arg(i)), false).id;
    }
    edited.title = u"Buy oat milk"_s;
    store.saveReminder(edited, false);
    store.commit();
    EdsTestSession::otherApp({u"put"_s, list.id,
        u"BEGIN:VTODO\r\nUID:other-lost\r\nSUMMARY:Water the plants\r\nCATEGORIES:Home\r\nX-OTHER-COLOUR:green\r\n"
        u"END:VTODO\r\n"_s});
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return store.reminder(u"other-lost"_s).has_value(); }));
    const auto otherLines = stableLines(EdsTestSession::otherApp({u"show"_s, list.id, u"other-lost"_s}));

    // The death's notice waits longer than any database takes to save what it took.
    EdsTestSession::killCalendars();
    std::this_thread::sleep_for(11s);
    EdsTestSession::allowSaves(list.id);
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return uids().size() == 23; })) << uids().size();
    for (const auto &id : std::as_const(pulled)) {
        ASSERT_TRUE(store.reminder(id)) << id.toStdString();
        EXPECT_TRUE(store.reminder(id)->title.startsWith(u"Pulled "_s)) << store.reminder(id)->title.toStdString();
    }
    EXPECT_EQ(store.reminder(edited.id)->title.toStdString(), "Buy oat milk");
    EXPECT_TRUE(store.reminder(kept));
    EXPECT_EQ(stableLines(EdsTestSession::otherApp({u"show"_s, list.id, u"other-lost"_s})).join(u'\n').toStdString(),
        otherLines.join(u'\n').toStdString());
    EXPECT_TRUE(store.reminder(u"other-lost"_s));
    EXPECT_TRUE(store.remindersLostByDatabase().isEmpty());
    EXPECT_TRUE(EdsTestSession::otherApp({u"show"_s, list.id, edited.id}).contains(u"SUMMARY:Buy oat milk"_s));

    // Everything saved this time: the restarted list bears the revision last read.
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return savedCount() == 23; }));
    EdsTestSession::killCalendars();
    ASSERT_TRUE(EdsTestSession::waitUntil(
        [] { return EdsTestSession::ownerOf(u"org.gnome.evolution.dataserver.Calendar8"_s) > 0; }));
    QTest::qWait(500);
    EdsTestSession::otherApp({u"remove"_s, list.id, kept});
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return !store.reminder(kept); }));
    QTest::qWait(500);
    EXPECT_FALSE(uids().contains(kept));
    EXPECT_FALSE(store.reminder(kept));

    // Gone as a whole: the list cannot be opened when the database is back.
    EdsTestSession::failSaves(list.id);
    const auto lostWhole = store.saveReminder(draft(u"Lost with the whole database"_s)).id;
    EdsTestSession::killCalendars();
    const auto path = EdsTestSession::listFile(list.id);
    ASSERT_TRUE(QFile::rename(path, path + u".aside"_s));
    ASSERT_TRUE(QDir().mkdir(path));
    ASSERT_TRUE(EdsTestSession::waitUntil([&] {
        try {
            store.reminders();
            return false;
        } catch (const ReminderStoreError &) {
            return true;
        }
    }));
    ASSERT_TRUE(QDir().rmdir(path));
    ASSERT_TRUE(QFile::rename(path + u".aside"_s, path));
    EdsTestSession::allowSaves(list.id);
    ASSERT_TRUE(store.reminder(lostWhole));
    EXPECT_TRUE(uids().contains(lostWhole));
    EXPECT_TRUE(store.remindersLostByDatabase().isEmpty());
    // Read afresh, its lists settle anew: one that is late now is not known to be removed.
    EXPECT_FALSE(store.listsSettled());
    EXPECT_TRUE(EdsTestSession::waitUntil([&] { return store.listsSettled(); }));
}

// A backend that dies before it saved what the store wrote may come back bearing a revision the
// store never read: here another app's write, saved, that reached the list while the store's own
// waited to be committed (a new list's first writes, never saved at all, come back the same way,
// bearing a new revision). The store saw the death: what it wrote there just before goes back as
// it was written, and the other app's write stays.
TEST(EdsFault, WritesLostInARestartGoBackAlsoUnderARevisionNeverRead)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    ManualClock clock {QDateTime::currentDateTimeUtc()};
    const auto listId = u"quorvin-test-restart"_s;
    EdsTestSession::peer({u"list-create"_s, listId, u"Errands"_s});
    EdsTestSession::otherApp({u"put"_s, listId, u"BEGIN:VTODO\r\nUID:first\r\nSUMMARY:First\r\nEND:VTODO\r\n"_s});
    EdsReminderStore store(clock);
    ASSERT_TRUE(store.reminder(u"first"_s));
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        written << store.saveReminder(Reminder {.listId = listId, .title = u"Pulled %1"_s.arg(i)}, false).id;
    }
    EdsTestSession::otherApp({u"put"_s, listId, u"BEGIN:VTODO\r\nUID:other\r\nSUMMARY:Other\r\nEND:VTODO\r\n"_s});
    // Read afresh each time: the database saves it a while after it took it.
    ASSERT_TRUE(EdsTestSession::waitUntil([&] {
        QFile file(EdsTestSession::listFile(listId));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("UID:other");
    }));
    EdsTestSession::failSaves(listId);
    store.commit();
    EdsTestSession::killCalendars();
    EdsTestSession::allowSaves(listId);
    written << u"first"_s << u"other"_s;
    written.sort();
    const auto uids = [&] { return EdsTestSession::otherApp({u"uids"_s, listId}).split(u'\n', Qt::SkipEmptyParts); };
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return uids() == written; })) << uids().join(u' ').toStdString();
    for (const auto &id : std::as_const(written)) {
        EXPECT_TRUE(store.reminder(id)) << id.toStdString();
    }
    EXPECT_TRUE(store.remindersLostByDatabase().isEmpty());
}

// A backend that dies right after it took a batch of the store's, before the store could read the
// list's revision after it and before it saved it, comes back without the batch. It may bear the
// revision the store read before the batch, which tells nothing of it; or one the store never read
// (another app's write, saved), the death heard before the commit was taken in. Either way the
// batch goes back as it was written and none of it counts as removed.
TEST(EdsFault, ABatchTakenAsTheDatabaseDiesGoesBackThoughNoRevisionWasReadAfterIt)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    // The commit's batches go on a worker, as the app's do, while the window's thread runs on.
    EdsReminderStore store(Clock::system());
    const auto list = store.saveList(ReminderList {{}, u"Errands"_s, u"local-stub"_s});
    QStringList expected {store.saveReminder(Reminder {.listId = list.id, .title = u"Saved"_s}).id};
    const auto saved = [&](const QString &uid) {
        QFile file(EdsTestSession::listFile(list.id));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(uid.toUtf8());
    };
    const auto uids = [&] {
        auto found = EdsTestSession::otherApp({u"uids"_s, list.id}).split(u'\n', Qt::SkipEmptyParts);
        found.sort();
        return found;
    };
    // The commit's worker waits after the batch while the window's thread kills the database and
    // hears of it (a while at most, so that a case that failed before still ends).
    std::atomic<bool> armed {false};
    std::atomic<bool> batchTaken {false};
    std::atomic<bool> killed {false};
    store.setAfterBatch([&](const QString &listId) {
        if (listId == list.id && armed.exchange(false)) {
            batchTaken = true;
            for (int i = 0; i < 3000 && !killed; ++i) {
                std::this_thread::sleep_for(10ms);
            }
        }
    });
    const auto commitAsTheDatabaseDies = [&](int count) {
        for (int i = 0; i < count; ++i) {
            expected << store.saveReminder(Reminder {.listId = list.id, .title = u"Pulled %1"_s.arg(i)}, false).id;
        }
        expected.sort();
        EdsTestSession::failSaves(list.id);
        armed = true;
        auto running = store.commitInBackground();
        ASSERT_TRUE(EdsTestSession::waitUntil([&] { return bool(batchTaken); }));
        batchTaken = false;
        EdsTestSession::killCalendars();
        ASSERT_TRUE(EdsTestSession::waitUntil(
            [] { return EdsTestSession::ownerOf(u"org.gnome.evolution.dataserver.Calendar8"_s) == 0; }));
        QTest::qWait(1000);
        killed = true;
        waitFor(std::move(running), 30s);
        killed = false;
        EdsTestSession::allowSaves(list.id);
        ASSERT_TRUE(EdsTestSession::waitUntil([&] { return uids() == expected; }, 30s))
            << uids().join(u' ').toStdString();
        for (const auto &id : std::as_const(expected)) {
            EXPECT_TRUE(store.reminder(id)) << id.toStdString();
        }
        EXPECT_TRUE(store.remindersLostByDatabase().isEmpty());
    };

    // The list comes back bearing the revision read before the batch.
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return saved(expected.front()); }));
    ASSERT_NO_FATAL_FAILURE(commitAsTheDatabaseDies(3));

    // Another app's write, saved while the store's batch waited to be committed: the list comes
    // back bearing a revision the store never read.
    for (int i = 0; i < 3; ++i) {
        expected << store.saveReminder(Reminder {.listId = list.id, .title = u"Pulled again %1"_s.arg(i)}, false).id;
    }
    EdsTestSession::otherApp({u"put"_s, list.id, u"BEGIN:VTODO\r\nUID:other\r\nSUMMARY:Other\r\nEND:VTODO\r\n"_s});
    expected << u"other"_s;
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return saved(u"other"_s); }));
    commitAsTheDatabaseDies(0);
}

// The sync keeps each list's marks, and asks at its next start whether the list went back since:
// the mark moves on with the store's commits and with another app's writes, and a list that lost
// writes when the database died bears again one the app saw before the last. A revision never
// seen tells nothing, however its time stamp sorts: the database's clock may have been set back.
TEST(EdsFault, AListsMarkTellsTheNextStartWhetherItWentBack)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    ManualClock clock {QDateTime::currentDateTimeUtc()};
    using Since = ReminderStore::PartSince;
    QString listId;
    QStringList seen;
    QString personal;
    {
        EdsReminderStore store(clock);
        const auto list = store.saveList(ReminderList {{}, u"Errands"_s, u"local-stub"_s});
        listId = list.id;
        personal = store.progressMarks().value(u"system-task-list"_s);
        const auto created = store.progressMarks().value(listId);
        Reminder reminder;
        reminder.title = u"Buy milk"_s;
        reminder.listId = listId;
        store.saveReminder(reminder);
        const auto committed = store.progressMarks().value(listId);
        EXPECT_NE(committed, created);
        EdsTestSession::otherApp(
            {u"put"_s, listId, u"BEGIN:VTODO\r\nUID:other-task\r\nSUMMARY:Water the plants\r\nEND:VTODO\r\n"_s});
        ASSERT_TRUE(EdsTestSession::waitUntil([&] { return store.reminder(u"other-task"_s).has_value(); }));
        const auto saved = store.progressMarks().value(listId);
        EXPECT_NE(saved, committed);
        EXPECT_TRUE(store.earlierProgressMarks().value(listId).contains(committed));
        QFile file(EdsTestSession::listFile(listId));
        ASSERT_TRUE(EdsTestSession::waitUntil(
            [&] { return file.open(QIODevice::ReadOnly) && file.readAll().contains(saved.toUtf8()); }));

        EdsTestSession::failSaves(listId);
        reminder.title = u"Lost"_s;
        store.saveReminder(reminder);
        const auto lost = store.progressMarks().value(listId);
        seen = QStringList {lost} + store.earlierProgressMarks().value(listId);
        EXPECT_TRUE(seen.contains(saved));
        EXPECT_EQ(store.partSince(listId, seen), Since::Kept);
    }
    EdsTestSession::killCalendars();
    EdsTestSession::allowSaves(listId);

    EdsReminderStore store(clock);
    EXPECT_EQ(store.partSince(listId, seen), Since::WentBack);
    EXPECT_EQ(store.partSince(listId, {seen.first()}), Since::Kept);
    EXPECT_EQ(store.partSince(u"system-task-list"_s, {personal}), Since::Kept);
    EXPECT_EQ(store.partSince(u"no-such-list"_s, seen), Since::Kept);
    const auto now = store.progressMarks().value(listId);
    EXPECT_EQ(store.partSince(listId, {u"2999-01-01T00:00:00.000000Z(0)"_s, u"not a revision"_s}), Since::Kept);
    EXPECT_EQ(store.partSince(listId, {u"2000-01-01T00:00:00.000000Z(0)"_s}), Since::Kept);
    EXPECT_EQ(store.partSince(listId, {now}), Since::Kept);
}

// A task database that stops answering (its calendar service held, as a hung data server) holds
// no call past its deadline, and a commit of to-dos waits for it away from the window's thread,
// whose loop goes on meanwhile. The commit fails saying why and keeps its writes staged; once the
// database answers again they go in.
TEST(EdsFault, AStoppedDatabaseHoldsACallNoLongerThanItsDeadlineAndNeverTheLoop)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    EdsReminderStore store(Clock::system());
    store.setCallDeadline(2s);
    const auto list = store.saveList(ReminderList {{}, u"Held"_s, u"local-stub"_s});
    Reminder reminder;
    reminder.title = u"Waits for the database"_s;
    reminder.listId = list.id;
    const auto id = store.saveReminder(reminder, false).id;

    const pid_t factory = EdsTestSession::ownerOf(u"org.gnome.evolution.dataserver.Calendar8"_s);
    ASSERT_GT(factory, 0);
    auto held = std::make_optional<EdsTestSession::Stopped>(factory);
    int turns = 0;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&] { ++turns; });
    loop.start(50);
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<QString> failure;
    try {
        waitFor(store.commitInBackground(), 30s);
    } catch (const ReminderStoreError &error) {
        failure = error.description();
    }
    EXPECT_LT(elapsed.elapsed(), 10'000);
    EXPECT_GT(turns, 20) << "the loop waited for the database";
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(u"the task database did not answer within 2 s"_s)) << failure->toStdString();
    EXPECT_TRUE(store.hasUncommittedChanges());

    held.reset();
    store.commit();
    EXPECT_TRUE(EdsTestSession::peer({u"uids"_s, list.id}).contains(id));

    // A reminder saved while a commit runs on its worker goes in with its own commit.
    reminder.title = u"Committed on the worker"_s;
    const auto onWorker = store.saveReminder(reminder, false).id;
    auto running = store.commitInBackground();
    reminder.title = u"Saved meanwhile"_s;
    const auto meanwhile = store.saveReminder(reminder).id;
    waitFor(std::move(running), 30s);
    const auto uids = EdsTestSession::peer({u"uids"_s, list.id});
    EXPECT_TRUE(uids.contains(onWorker));
    EXPECT_TRUE(uids.contains(meanwhile));
}

// The echo of our own write brings only the list's new revision, a mark: a database that stops
// right as the echo is taken holds the window a moment, not for a call's whole deadline.
TEST(EdsFault, TheEchoOfAWriteTakenAsTheDatabaseStopsHoldsTheLoopAMomentOnly)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    EdsReminderStore store(Clock::system());
    store.setCallDeadline(30s);
    const auto list = store.saveList(ReminderList {{}, u"Echoed"_s, u"local-stub"_s});
    Reminder reminder;
    reminder.title = u"Written before the stop"_s;
    reminder.listId = list.id;
    reminder = store.saveReminder(reminder);
    QTest::qWait(1500);

    const pid_t factory = EdsTestSession::ownerOf(u"org.gnome.evolution.dataserver.Calendar8"_s);
    ASSERT_GT(factory, 0);
    std::optional<EdsTestSession::Stopped> held;
    QElapsedTimer sinceTurn;
    qint64 longestWait = 0;
    const auto turn = [&] { longestWait = std::max(longestWait, sinceTurn.restart()); };
    store.setBeforeTakingNews([&] {
        if (!held) {
            held.emplace(factory);
        }
    });
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, turn);
    loop.start(50);
    sinceTurn.start();
    reminder.title = u"Echoed as the database stops"_s;
    store.saveReminder(reminder);
    turn();
    QTest::qWait(6000);
    turn();
    ASSERT_TRUE(held.has_value()) << "no echo came";
    EXPECT_LT(longestWait, 4000) << "the loop waited for the database";
    held.reset();
    EXPECT_TRUE(EdsTestSession::peer({u"show"_s, list.id, reminder.id}).contains(u"Echoed as the database stops"_s));
}

// The task database's factory and registry die together while a large pull is being committed;
// D-Bus activation brings them back on the next call. Whatever the commit had written when they
// died, every phone item ends up once on each side, and no task carries two server ids. The
// restarted database may drop tasks it had acknowledged, at once or seconds later; those come
// back from the service instead of being deleted there.
TEST(EdsFault, TheDatabaseKilledInTheMiddleOfACommitDoublesAndLosesNothing)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    ManualClock clock {QDateTime::currentDateTimeUtc()};
    CloudServer server {clock};
    InProcessHttpSession http {server, clock};
    QTemporaryDir dir;
    const auto userId = server.createUser(u"+8613800138000"_s);
    Phone phone {server, userId};
    {
        FileUserDefaults seed(dir.filePath(u"settings.json"_s));
        seed.setString(u"Quorvin.CloudBaseURL"_s, InProcessHttpSession::baseUrl());
        seed.setString(u"Quorvin.CloudAuthToken"_s, server.createSession(userId, u"mqv"_s, u"mac-device-1"_s));
    }
    std::unique_ptr<FileUserDefaults> defaults;
    std::unique_ptr<EdsReminderStore> store;
    std::unique_ptr<QuorvinMacService> service;
    // The service's diagnostic lines over both runs, oldest first, shown when the case fails: the
    // fault is timing-bound and seldom met, so its one failure must tell what happened.
    QStringList trail;
    QSet<QUuid> traced;
    const auto collect = [&] {
        const auto &lines = service->diagnosticLog().logs();
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (!traced.contains(line->id) && !line->text.contains(u"android-write-applied"_s)) {
                traced.insert(line->id);
                trail << line->text;
            }
        }
    };
    const auto launch = [&] {
        store = std::make_unique<EdsReminderStore>(clock);
        defaults = std::make_unique<FileUserDefaults>(dir.filePath(u"settings.json"_s), clock);
        service = std::make_unique<QuorvinMacService>(*defaults, http, clock, *store);
        runInVirtualTime(clock, service->startIfNeeded(), 10min);
    };
    const auto quit = [&] {
        clock.runUntil(
            [&] {
                collect();
                return !service->isCloudSyncRunnerActive();
            },
            30min);
        service->shutdown();
        ManualClock::drainEvents();
        service.reset();
        defaults.reset();
        store.reset();
    };
    // Both clocks run, the virtual one of the service and the real one of the database.
    const auto settle = [&](const std::function<bool()> &done) {
        QElapsedTimer real;
        real.start();
        while (real.elapsed() < 30'000) {
            clock.runUntil(
                [&] {
                    collect();
                    return !service->isCloudSyncRunnerActive();
                },
                5min);
            clock.advance(4s);
            QTest::qWait(50);
            if (done() && !service->isCloudSyncRunnerActive()) {
                return true;
            }
        }
        return false;
    };

    launch();
    ASSERT_TRUE(settle([] { return true; }));
    const pid_t factory = EdsTestSession::ownerOf(u"org.gnome.evolution.dataserver.Calendar8"_s);
    const pid_t registry = EdsTestSession::ownerOf(u"org.gnome.evolution.dataserver.Sources5"_s);
    ASSERT_GT(factory, 0);
    ASSERT_GT(registry, 0);

    // Many phone items, pulled in several commits. Each commit writes a few into one list and
    // many into another, side by side: the database shows the few while it still writes the
    // many, and that is when both die.
    constexpr int count = 400;
    const auto few = phone.createList(u"Errands"_s);
    const auto many = phone.createList(u"Chores"_s);
    for (int i = 0; i < count; ++i) {
        phone.createReminder({.title = u"Errand %1"_s.arg(i, 3, 10, QChar(u'0')), .listId = i % 24 == 0 ? few : many});
    }
    clock.setWorkBetweenYields(150ms);
    std::atomic<int> seenAtKill {-1};
    std::atomic<bool> stop {false};
    std::thread killer([&] {
        while (!stop) {
            const int saved = savedTodos();
            if (saved > 0 && saved < count) {
                ::kill(factory, SIGKILL);
                ::kill(registry, SIGKILL);
                seenAtKill = saved;
                return;
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    settle([&] { return seenAtKill >= 0; });
    stop = true;
    killer.join();
    ASSERT_GT(seenAtKill, 0) << "the database never showed part of the pull";
    clock.setWorkBetweenYields(0ms);

    const auto titlesOnService = [&] {
        QStringList titles;
        for (const auto &reminder : phone.reminders()) {
            titles << reminder.value(u"title"_s).toString();
        }
        titles.sort();
        return titles;
    };
    const auto localTitles = [&] {
        QStringList titles;
        for (const auto &reminder : store->reminders()) {
            titles << reminder.title;
        }
        titles.sort();
        return titles;
    };
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        expected << u"Errand %1"_s.arg(i, 3, 10, QChar(u'0'));
    }
    // Which titles a side lacks, and what it holds beyond one of each (a double), for a failure to
    // say.
    const auto differences = [&](QStringList titles) {
        QStringList missing;
        for (const auto &title : std::as_const(expected)) {
            if (!titles.removeOne(title)) {
                missing << title;
            }
        }
        return u"lacks [%1], holds beyond [%2]"_s.arg(missing.join(u", "_s), titles.join(u", "_s)).toStdString();
    };
    const bool caughtUp = settle([&] { return localTitles() == expected && titlesOnService() == expected; });
    // A user would quit and start again after such a fault; the restart must find the same.
    quit();
    launch();
    const bool restored = settle([&] { return localTitles() == expected; }) || caughtUp;
    collect();
    ASSERT_TRUE(restored) << localTitles().size() << " local, " << titlesOnService().size()
                          << " on the service; killed at " << seenAtKill
                          << " saved: " << service->lastSyncAttemptStatus().toStdString()
                          << "\nhere: " << differences(localTitles())
                          << "\non the service: " << differences(titlesOnService()) << "\n"
                          << trail.join(u'\n').toStdString();
    for (int round = 0; round < 3; ++round) {
        settle([] { return true; });
    }

    collect();
    EXPECT_TRUE(titlesOnService() == expected) << differences(titlesOnService()) << "\n"
                                               << trail.join(u'\n').toStdString();
    EXPECT_TRUE(localTitles() == expected) << differences(localTitles());
    EXPECT_EQ(savedTodos(), count);
    const auto &mapping = service->syncState().reminderMappingIndex();
    EXPECT_EQ(mapping.recordCount(), count);
    for (auto it = mapping.localToServers().begin(); it != mapping.localToServers().end(); ++it) {
        EXPECT_EQ(it.value().size(), 1U) << it.key().toStdString() << " carries several server ids";
    }
    quit();
}

// The task database takes the phone's reminders the app pulled, cannot save them, and dies; the
// app hears of the death late, when the database is back without them. Nobody deleted them: what
// the service holds of them is written back, also when the app had quit before the death, and
// nothing is deleted on the service.
TEST(EdsFault, WritesTheDatabaseTookAndLostComeBackAndDeleteNothing)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto errands = m.phone.createList(u"Errands"_s);
    m.phone.createReminder({.title = u"Saved"_s, .listId = errands});
    auto store = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*store);
    ASSERT_TRUE(m.settle([&] { return m.localTitles(*store).contains(u"Saved"_s); }));
    const auto listId = store->reminder(store->reminders().front().id)->listId;
    QStringList expected {u"Saved"_s};
    const auto pullUnsaved = [&](const QString &title) {
        EdsTestSession::failSaves(listId);
        for (int i = 0; i < 3; ++i) {
            expected << u"%1 %2"_s.arg(title).arg(i);
            m.phone.createReminder({.title = expected.back(), .listId = errands});
        }
        expected.sort();
        ASSERT_TRUE(m.settle([&] { return m.localTitles(*store) == expected; }));
        m.settleRounds(2);
    };
    const auto restored = [&] {
        return m.localTitles(*store) == expected
            && EdsTestSession::peer({u"uids"_s, listId}).split(u'\n', Qt::SkipEmptyParts).size() == expected.size();
    };
    const auto journalAtStart = m.server.journal().size();

    // The app runs on, and the death's notice waits longer than any database takes to save.
    ASSERT_NO_FATAL_FAILURE(pullUnsaved(u"Pulled"_s));
    EdsTestSession::killCalendars();
    std::this_thread::sleep_for(11s);
    EdsTestSession::allowSaves(listId);
    ASSERT_TRUE(m.settle(restored)) << m.localTitles(*store).join(u", "_s).toStdString() << "\n" << m.trail();

    // The app quits before the death.
    ASSERT_NO_FATAL_FAILURE(pullUnsaved(u"Pulled later"_s));
    m.quit();
    store.reset();
    // Its service may have ended on its own once the app let go of it, with the same loss. The app
    // starts once the dead one has left the bus.
    const auto calendars = u"org.gnome.evolution.dataserver.Calendar8"_s;
    if (const pid_t dead = EdsTestSession::ownerOf(calendars); dead > 0) {
        ::kill(dead, SIGKILL);
        ASSERT_TRUE(EdsTestSession::waitUntil([&] { return EdsTestSession::ownerOf(calendars) != dead; }));
    }
    EdsTestSession::allowSaves(listId);
    store = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*store);
    ASSERT_TRUE(m.settle(restored)) << m.localTitles(*store).join(u", "_s).toStdString() << "\n" << m.trail();

    m.settleRounds(3);
    EXPECT_TRUE(restored());
    QStringList onService;
    for (const auto &reminder : m.phone.reminders()) {
        onService << reminder.value(u"title"_s).toString();
    }
    onService.sort();
    EXPECT_EQ(onService, expected);
    EXPECT_TRUE(syncModel(m.server).deletedItemIds(m.userId).isEmpty());
    EXPECT_TRUE(m.writesSince(journalAtStart).filter(u"/delete"_s).isEmpty())
        << m.writesSince(journalAtStart).join(u'\n').toStdString();
    m.quit();
}

#include "EdsMachine.h"
#include "EdsTestSession.h"

#include "activity/DiagnosticLog.h"
#include "matching/CloudSyncState.h"
#include "platform/reminderstore/InMemoryReminderStore.h"
#include "sync/Strings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

using namespace quorvin;
using namespace quorvin::test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

TEST(EdsSyncE2e, SwitchingToTheTaskDatabaseRestoresFromTheServerAndSyncsBothWays)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto groceries = m.phone.createList(u"Groceries"_s);
    m.phone.createReminder({.title = u"Buy milk"_s, .listId = groceries});

    // First on the app's own store (the JSON file's, in memory here): a reminder of this machine
    // goes up, the phone's comes down.
    InMemoryReminderStore json(m.clock);
    json.setDefaultListId(json.saveList(ReminderList {{}, u"Reminders"_s, u"local"_s}).id);
    Reminder call;
    call.title = u"Call mom"_s;
    call.listId = json.defaultListForNewReminders()->id;
    json.saveReminder(call);
    m.launch(json);
    ASSERT_TRUE(
        m.settle([&] { return !m.phone.findByTitle(u"Call mom"_s).isEmpty() && json.reminders().size() == 2; }));
    m.quit();

    // Then on the desktop's task database, which holds none of it: everything comes back from
    // the server, and nothing is deleted there.
    EdsReminderStore tasks(m.clock);
    m.launch(tasks);
    ASSERT_TRUE(m.settle([&] {
        return m.localTitles(tasks) == QStringList({u"Buy milk"_s, u"Call mom"_s});
    })) << m.localTitles(tasks).join(u", "_s).toStdString()
        << " / " << m.service->lastSyncAttemptStatus().toStdString();
    EXPECT_FALSE(m.phone.findByTitle(u"Buy milk"_s).isEmpty());
    EXPECT_FALSE(m.phone.findByTitle(u"Call mom"_s).isEmpty());
    EXPECT_EQ(m.phone.reminders().size(), 2);
    QString milkId;
    for (const auto &reminder : tasks.reminders()) {
        if (reminder.title == u"Buy milk"_s) {
            milkId = reminder.id;
        }
    }
    const auto milkList = tasks.reminder(milkId)->listId;
    EXPECT_EQ(tasks.list(milkList)->title, u"Groceries"_s);
    EXPECT_TRUE(EdsTestSession::peer({u"lists"_s}).contains(u"\tGroceries\n"_s));

    // Another task app edits it on the desktop: the phone sees the edit.
    EdsTestSession::peer({u"edit"_s, milkList, milkId, u"Buy oat milk"_s});
    ASSERT_TRUE(m.settle([&] { return !m.phone.findByTitle(u"Buy oat milk"_s).isEmpty(); }))
        << m.service->lastSyncAttemptStatus().toStdString();

    // The phone completes it: the desktop's task is completed.
    m.phone.setCompleted(m.phone.findByTitle(u"Buy oat milk"_s), true);
    ASSERT_TRUE(m.settle([&] { return tasks.reminder(milkId)->completed; }));
    EXPECT_TRUE(EdsTestSession::peer({u"show"_s, milkList, milkId}).contains(u"STATUS:COMPLETED"_s));
}

TEST(EdsSyncE2e, AnotherAppsTaskKeepsEverythingTheSyncDidNotChange)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto listId = u"quorvin-test-neighbour"_s;
    EdsTestSession::peer({u"list-create"_s, listId, u"Neighbour"_s});
    EdsReminderStore tasks(m.clock);
    m.launch(tasks);

    // Another app writes a task: due in another zone, start in UTC, an absolute alarm nowhere
    // near the due time and a relative one, each alarm with its own description, and a property
    // of its own.
    const auto uid = u"neighbour-task-1"_s;
    EdsTestSession::peer({u"put"_s, listId,
        u"BEGIN:VTODO\r\nUID:neighbour-task-1\r\nSUMMARY:Dentist\r\n"
        "DTSTART:20261214T100000Z\r\nDUE;TZID=America/New_York:20261215T090000\r\n"
        "X-NEIGHBOUR-COLOUR:teal\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Leave early\r\n"
        "TRIGGER;VALUE=DATE-TIME:20261214T080000Z\r\nEND:VALARM\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Almost time\r\nTRIGGER;RELATED=END:-PT15M\r\nEND:VALARM\r\n"
        "END:VTODO\r\n"_s});
    const auto written = stableLines(EdsTestSession::peer({u"show"_s, listId, uid}));
    ASSERT_TRUE(written.contains(u"DUE;TZID=America/New_York:20261215T090000"_s)) << written.join(u'\n').toStdString();

    // It reaches the service with both alarms; the sync's own round trip leaves the task alone.
    ASSERT_TRUE(m.settle([&] {
        const auto id = m.phone.findByTitle(u"Dentist"_s);
        return !id.isEmpty() && m.phone.reminder(id)->value(u"alarms"_s).toArray().size() == 2;
    })) << m.service->lastSyncAttemptStatus().toStdString();
    const auto serverId = m.phone.findByTitle(u"Dentist"_s);
    for (int round = 0; round < 6; ++round) {
        m.settle([] { return true; });
    }
    EXPECT_EQ(stableLines(EdsTestSession::peer({u"show"_s, listId, uid})).join(u'\n').toStdString(),
        written.join(u'\n').toStdString());
    EXPECT_EQ(m.phone.reminder(serverId)->value(u"alarms"_s).toArray().size(), 2);

    // The phone renames it: the title changes, and nothing else does.
    m.phone.setTitle(serverId, u"Dentist at nine"_s);
    ASSERT_TRUE(m.settle([&] { return tasks.reminder(uid) && tasks.reminder(uid)->title == u"Dentist at nine"_s; }));
    auto expected = written;
    expected.replaceInStrings(u"SUMMARY:Dentist"_s, u"SUMMARY:Dentist at nine"_s);
    EXPECT_EQ(stableLines(EdsTestSession::peer({u"show"_s, listId, uid})).join(u'\n').toStdString(),
        expected.join(u'\n').toStdString());
    EXPECT_EQ(m.phone.reminder(serverId)->value(u"alarms"_s).toArray().size(), 2);

    m.quit();
    EdsTestSession::peer({u"list-remove"_s, listId});
}

TEST(EdsSyncE2e, AListSwitchedOffIsLeftAloneAndComesBackUnderTheSameServerIds)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto trips = m.phone.createList(u"Trips"_s);
    const auto passport = m.phone.createReminder({.title = u"Renew passport"_s, .listId = trips});
    const auto tickets = m.phone.createReminder({.title = u"Book tickets"_s, .listId = trips});
    auto store = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*store);
    ASSERT_TRUE(m.settle([&] { return m.localTitles(*store).contains(u"Book tickets"_s); }));
    QString listId;
    for (const auto &list : store->lists()) {
        if (list.title == u"Trips"_s) {
            listId = list.id;
        }
    }
    ASSERT_FALSE(listId.isEmpty());
    const auto serverState = [&] {
        QStringList ids;
        for (const auto &reminder : m.phone.reminders()) {
            ids << reminder.value(u"local_id"_s).toString() + u'/' + reminder.value(u"list_id"_s).toString();
        }
        for (const auto &list : m.phone.lists()) {
            ids << list.value(u"list_id"_s).toString();
        }
        ids.sort();
        return ids;
    };
    const auto before = serverState();

    // Switched off in the account settings: nothing of it goes on the service, and a phone edit
    // made meanwhile waits.
    EdsTestSession::peer({u"list-enable"_s, listId, u"off"_s});
    for (int round = 0; round < 6; ++round) {
        m.settle([] { return true; });
    }
    EXPECT_EQ(serverState(), before);
    EXPECT_TRUE(m.localTitles(*store).contains(u"Renew passport"_s));
    m.phone.setTitle(passport, u"Renew passport soon"_s);
    for (int round = 0; round < 4; ++round) {
        m.settle([] { return true; });
    }

    // A start while it is off finds it as it was.
    m.quit();
    store = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*store);
    for (int round = 0; round < 4; ++round) {
        m.settle([] { return true; });
    }
    EXPECT_EQ(serverState(), before);
    EXPECT_TRUE(m.localTitles(*store).contains(u"Book tickets"_s));

    // Switched on: the same list and reminders, with the phone's edit written into the task.
    EdsTestSession::peer({u"list-enable"_s, listId, u"on"_s});
    ASSERT_TRUE(m.settle([&] {
        return EdsTestSession::peer({u"uids"_s, listId}).split(u'\n', Qt::SkipEmptyParts).size() == 2
            && m.localTitles(*store).contains(u"Renew passport soon"_s);
    })) << m.localTitles(*store).join(u", "_s).toStdString();
    for (int round = 0; round < 4; ++round) {
        m.settle([] { return true; });
    }
    EXPECT_EQ(serverState(), before);
    EXPECT_EQ(m.phone.reminder(passport)->value(u"title"_s).toString(), u"Renew passport soon"_s);
    EXPECT_EQ(m.phone.reminder(tickets)->value(u"title"_s).toString(), u"Book tickets"_s);
    bool written = false;
    for (const auto &uid : EdsTestSession::peer({u"uids"_s, listId}).split(u'\n', Qt::SkipEmptyParts)) {
        written = written || EdsTestSession::peer({u"show"_s, listId, uid}).contains(u"SUMMARY:Renew passport soon"_s);
    }
    EXPECT_TRUE(written);

    m.quit();
    EdsTestSession::peer({u"list-remove"_s, listId});
}

TEST(EdsSyncE2e, CopiesAndMovesOfAnotherAppSurviveARestart)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto home = m.phone.createList(u"Home"_s);
    const auto plants = m.phone.createReminder({.title = u"Water plants"_s, .listId = home});
    auto tasks = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*tasks);
    ASSERT_TRUE(m.settle([&] { return m.localTitles(*tasks).contains(u"Water plants"_s); }));
    QString uid;
    for (const auto &reminder : tasks->reminders()) {
        if (reminder.title == u"Water plants"_s) {
            uid = reminder.id;
        }
    }
    const auto homeId = tasks->reminder(uid)->listId;

    // Another app copies the task under the same UID into a list of its own.
    const auto copyId = u"zzzz-quorvin-copy"_s;
    EdsTestSession::peer({u"list-create"_s, copyId, u"Copy"_s});
    EdsTestSession::peer({u"put"_s, copyId, EdsTestSession::peer({u"show"_s, homeId, uid})});
    for (int round = 0; round < 4; ++round) {
        m.settle([] { return true; });
    }
    EXPECT_EQ(m.localTitles(*tasks).count(u"Water plants"_s), 1);
    EXPECT_EQ(tasks->reminder(uid)->listId, homeId);

    // After a restart the same copy stands and the sync goes on both ways.
    m.quit();
    tasks = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*tasks);
    EXPECT_EQ(tasks->reminder(uid)->listId, homeId);
    m.phone.setTitle(plants, u"Water the plants"_s);
    ASSERT_TRUE(m.settle([&] { return tasks->reminder(uid)->title == u"Water the plants"_s; }))
        << m.service->lastSyncAttemptStatus().toStdString();
    EXPECT_TRUE(EdsTestSession::peer({u"show"_s, homeId, uid}).contains(u"SUMMARY:Water the plants"_s));

    // The phone moves it into the other app's list: that copy takes it, and only one is left.
    QString copyServerId;
    ASSERT_TRUE(m.settle([&] {
        for (const auto &list : m.phone.lists()) {
            if (list.value(u"list_name"_s).toString() == u"Copy"_s) {
                copyServerId = list.value(u"list_id"_s).toString();
            }
        }
        return !copyServerId.isEmpty();
    }));
    m.phone.moveToList(plants, copyServerId);
    ASSERT_TRUE(m.settle([&] {
        return tasks->reminder(uid)->listId == copyId
            && !EdsTestSession::peer({u"uids"_s, homeId}).split(u'\n').contains(uid);
    })) << m.service->lastSyncAttemptStatus().toStdString();
    EXPECT_TRUE(EdsTestSession::peer({u"show"_s, copyId, uid}).contains(u"SUMMARY:Water the plants"_s));
    m.quit();
    tasks = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*tasks);
    EXPECT_EQ(tasks->reminder(uid)->listId, copyId);
    EXPECT_EQ(m.phone.reminder(plants)->value(u"list_id"_s).toString(), copyServerId);

    m.quit();
    EdsTestSession::peer({u"list-remove"_s, copyId});
    EdsTestSession::peer({u"list-remove"_s, homeId});
}

TEST(EdsSyncE2e, APhoneDeleteOfTheBuiltInListLeavesItAndItsTasks)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    EdsReminderStore tasks(m.clock);
    m.launch(tasks);
    // The database's own list, which its registry lets nobody remove.
    const auto builtIn = tasks.defaultListForNewReminders();
    ASSERT_TRUE(builtIn);
    ASSERT_FALSE(tasks.canRemoveList(builtIn->id));
    Reminder laundry;
    laundry.title = u"Fold laundry"_s;
    laundry.listId = builtIn->id;
    const auto id = tasks.saveReminder(laundry).id;
    ASSERT_TRUE(m.settle([&] { return !m.phone.findByTitle(u"Fold laundry"_s).isEmpty(); }));
    const auto serverReminder = m.phone.findByTitle(u"Fold laundry"_s);
    const auto serverList = m.phone.reminder(serverReminder)->value(u"list_id"_s).toString();

    m.phone.deleteList(serverList);
    ASSERT_TRUE(m.settle([&] {
        return std::any_of(m.service->diagnosticLog().logs().begin(), m.service->diagnosticLog().logs().end(),
            [&](const LogLine &line) {
                return line.text.contains(u"Cloud list delete apply skipped server_id="_s + serverList)
                    && line.text.contains(u"keeps the list and its reminders"_s);
            });
    }));
    for (int round = 0; round < 3; ++round) {
        m.settle([] { return true; });
    }
    EXPECT_TRUE(tasks.list(builtIn->id));
    ASSERT_TRUE(tasks.reminder(id));
    EXPECT_EQ(tasks.reminder(id)->listId, builtIn->id);
    EXPECT_TRUE(EdsTestSession::peer({u"uids"_s, builtIn->id}).split(u'\n').contains(id));

    tasks.removeReminder(id);
    m.quit();
}

TEST(EdsSyncE2e, AMoveWhileStoppedIsALocalMove)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto work = m.phone.createList(u"Work"_s);
    const auto home = m.phone.createList(u"Home"_s);
    const auto bank = m.phone.createReminder({.title = u"Call the bank"_s, .listId = work});
    auto tasks = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*tasks);
    ASSERT_TRUE(m.settle([&] { return m.localTitles(*tasks).contains(u"Call the bank"_s); }));
    QString uid;
    QString homeId;
    for (const auto &reminder : tasks->reminders()) {
        if (reminder.title == u"Call the bank"_s) {
            uid = reminder.id;
        }
    }
    for (const auto &list : tasks->lists()) {
        if (list.title == u"Home"_s) {
            homeId = list.id;
        }
    }
    const auto workId = tasks->reminder(uid)->listId;
    for (int round = 0; round < 3; ++round) {
        m.settle([] { return true; });
    }
    m.quit();
    tasks.reset();

    // Another app moves it while the app is not running, keeping its modification date.
    EdsTestSession::peer({u"put"_s, homeId, EdsTestSession::peer({u"show"_s, workId, uid})});
    EdsTestSession::peer({u"remove"_s, workId, uid});

    tasks = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*tasks);
    ASSERT_TRUE(m.settle([&] { return m.phone.reminder(bank)->value(u"list_id"_s).toString() == home; }))
        << m.phone.reminder(bank)->value(u"list_id"_s).toString().toStdString();
    for (int round = 0; round < 3; ++round) {
        m.settle([] { return true; });
    }
    EXPECT_EQ(tasks->reminder(uid)->listId, homeId);
    EXPECT_FALSE(EdsTestSession::peer({u"uids"_s, workId}).split(u'\n').contains(uid));
    EXPECT_TRUE(EdsTestSession::peer({u"uids"_s, homeId}).split(u'\n').contains(uid));
    m.quit();
}

TEST(EdsSyncE2e, ATaskTheDatabaseRefusesHoldsUpNoOtherOfItsBatch)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto listId = u"quorvin-test-errands"_s;
    EdsTestSession::peer({u"list-create"_s, listId, u"Errands"_s});
    EdsReminderStore tasks(m.clock);
    // Another app writes a task under the UID of one the sync is about to create, after the
    // sync read the list and before it writes: the database refuses that one create.
    bool armed = false;
    QString taken;
    const auto theirs = [](const QString &uid) {
        return u"BEGIN:VTODO\r\nUID:%1\r\nSUMMARY:Someone else's\r\nEND:VTODO\r\n"_s.arg(uid);
    };
    tasks.setIdGenerator([&] {
        const auto id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (std::exchange(armed, false)) {
            taken = id;
            EdsTestSession::peer({u"put"_s, listId, theirs(id)});
        }
        return id;
    });
    m.launch(tasks);
    QString errands;
    ASSERT_TRUE(m.settle([&] {
        for (const auto &list : m.phone.lists()) {
            if (list.value(u"list_name"_s).toString() == u"Errands"_s) {
                errands = list.value(u"list_id"_s).toString();
            }
        }
        return !errands.isEmpty();
    }));

    armed = true;
    const QStringList titles {u"Post a letter"_s, u"Buy stamps"_s, u"Return books"_s};
    QStringList serverIds;
    for (const auto &title : titles) {
        serverIds << m.phone.createReminder({.title = title, .listId = errands});
    }
    const auto logged = [&](const QString &text) {
        const auto &logs = m.service->diagnosticLog().logs();
        return std::any_of(logs.begin(), logs.end(), [&](const LogLine &line) { return line.text.contains(text); });
    };
    const auto refusedLine = [&](const QString &serverId) {
        return logged(SyncText::logReminderRefusedPrefix + serverId + SyncText::fieldLocalID + taken);
    };
    ASSERT_TRUE(m.settle([&] { return std::any_of(serverIds.begin(), serverIds.end(), refusedLine); }));
    // The pass went on with the others; nothing of it was undone.
    EXPECT_EQ(std::count_if(serverIds.begin(), serverIds.end(), refusedLine), 1);
    EXPECT_FALSE(logged(u"did not take the changes"_s));

    // The refused one comes again with the next pass, under a UID of its own; the other app's
    // task is left as it wrote it, and goes up as a task of its own.
    ASSERT_TRUE(m.settle([&] {
        const auto uids = EdsTestSession::peer({u"uids"_s, listId}).split(u'\n', Qt::SkipEmptyParts);
        return uids.size() == 4 && std::all_of(serverIds.begin(), serverIds.end(), [&](const QString &serverId) {
            const auto local = m.service->syncState().reminderMappingIndex().localID(serverId);
            return local != taken && uids.contains(local);
        });
    })) << m.localTitles(tasks).join(u", "_s).toStdString();
    EXPECT_TRUE(EdsTestSession::peer({u"show"_s, listId, taken}).contains(u"SUMMARY:Someone else's"_s));
    EXPECT_TRUE(m.settle([&] { return !m.phone.findByTitle(u"Someone else's"_s).isEmpty(); }));
    EXPECT_EQ(
        m.localTitles(tasks).join(u", "_s).toStdString(), "Buy stamps, Post a letter, Return books, Someone else's");
    EXPECT_EQ(m.phone.reminders().size(), 4);

    m.quit();
    EdsTestSession::peer({u"list-remove"_s, listId});
}

// An online account's lists can come up a while after the login, and so after the app: a list
// missing when the app starts and shown a few seconds later is no list the user removed. Nothing
// of it is deleted on the service meanwhile, nor once the lists have settled, and its tasks stay
// the same server items as they were. Nothing at all goes up: the phone's edits the app wrote into
// tasks, before it quit and at a start, are the service's own.
TEST(EdsSyncE2e, AListLateAtStartKeepsItsServerListAndItems)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto trips = m.phone.createList(u"Trips"_s);
    const auto passport = m.phone.createReminder({.title = u"Renew passport"_s, .listId = trips});
    const auto tickets = m.phone.createReminder({.title = u"Book tickets"_s, .listId = trips});
    auto store = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*store);
    ASSERT_TRUE(m.settle([&] { return m.localTitles(*store).contains(u"Book tickets"_s); }));
    m.phone.setTitle(passport, u"Renew passport soon"_s);
    ASSERT_TRUE(m.settle([&] { return m.localTitles(*store).contains(u"Renew passport soon"_s); }));
    m.settleRounds(3);
    QString listId;
    for (const auto &list : store->lists()) {
        if (list.title == u"Trips"_s) {
            listId = list.id;
        }
    }
    ASSERT_FALSE(listId.isEmpty());
    // The service's lists and reminders, every field of them.
    const auto serverState = [&] {
        QJsonArray records;
        for (const auto &reminder : m.phone.reminders()) {
            records.append(reminder);
        }
        for (const auto &list : m.phone.lists()) {
            records.append(list);
        }
        return QJsonDocument(records).toJson().toStdString();
    };
    const auto journalAtStart = m.server.journal().size();

    // A start that finds the task database as it was writes the phone's edit made meanwhile into
    // its task.
    m.quit();
    m.phone.setTitle(tickets, u"Book train tickets"_s);
    store = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*store);
    ASSERT_TRUE(m.settle([&] { return m.localTitles(*store).contains(u"Book train tickets"_s); }));
    m.settleRounds(3);
    EXPECT_TRUE(m.writesSince(journalAtStart).isEmpty()) << m.writesSince(journalAtStart).join(u'\n').toStdString();
    const auto uids = EdsTestSession::peer({u"uids"_s, listId});
    const auto before = serverState();

    m.quit();
    EdsTestSession::peer({u"list-remove"_s, listId});
    store = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*store);
    EXPECT_FALSE(store->list(listId));
    QElapsedTimer sinceStart;
    sinceStart.start();
    m.settle([&] { return sinceStart.elapsed() > 3'000; });
    EXPECT_TRUE(m.writesSince(journalAtStart).isEmpty()) << m.writesSince(journalAtStart).join(u'\n').toStdString();

    EdsTestSession::peer({u"list-create"_s, listId, u"Trips"_s});
    ASSERT_TRUE(m.settle([&] {
        return m.localTitles(*store).contains(u"Renew passport soon"_s)
            && m.localTitles(*store).contains(u"Book train tickets"_s);
    })) << m.localTitles(*store).join(u", "_s).toStdString()
        << "\n"
        << m.trail();
    ASSERT_TRUE(m.settle([&] { return store->listsSettled(); }) || m.settle([&] { return store->listsSettled(); }));
    m.settleRounds(3);
    EXPECT_TRUE(m.writesSince(journalAtStart).isEmpty()) << m.writesSince(journalAtStart).join(u'\n').toStdString();
    EXPECT_EQ(serverState(), before);
    EXPECT_EQ(EdsTestSession::peer({u"uids"_s, listId}), uids);
    EXPECT_TRUE(EdsTestSession::peer({u"lists"_s}).contains(listId + u"\tTrips\n"_s));

    m.quit();
    EdsTestSession::peer({u"list-remove"_s, listId});
}

// The user deletes, in another app, the one reminder the app had synced: while the app is closed,
// and while its first pass waits to try again after the service failed it. That every synced
// reminder is missing tells nothing of a lost database: each deletion goes up, and the service's
// copy never comes back, under its own id or another.
TEST(EdsSyncE2e, TheLastSyncedReminderDeletedByTheUserStaysDeleted)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto listId = u"quorvin-test-chores"_s;
    EdsTestSession::peer({u"list-create"_s, listId, u"Chores"_s});
    auto store = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*store);
    EdsTestSession::otherApp(
        {u"put"_s, listId, u"BEGIN:VTODO\r\nUID:chore-bins\r\nSUMMARY:Take out the bins\r\nEND:VTODO\r\n"_s});
    ASSERT_TRUE(m.settle([&] { return !m.phone.findByTitle(u"Take out the bins"_s).isEmpty(); }));
    const auto bins = m.phone.findByTitle(u"Take out the bins"_s);
    m.settleRounds(2);
    m.quit();
    const auto relaunch = [&] {
        store = std::make_unique<EdsReminderStore>(m.clock);
        m.launch(*store);
    };
    const auto gone = [&](const QString &serverId, const QString &title) {
        return !m.phone.reminder(serverId) && m.phone.findByTitle(title).isEmpty()
            && !m.localTitles(*store).contains(title);
    };

    // Deleted while the app is closed; the service fails the first pass.
    EdsTestSession::otherApp({u"remove"_s, listId, u"chore-bins"_s});
    m.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::answer(500));
    relaunch();
    ASSERT_TRUE(m.settle([&] { return gone(bins, u"Take out the bins"_s); })) << m.trail();

    // The phone's next one comes down; the app quits and starts again, and the user deletes it
    // while the failed first pass waits to try again.
    QString chores;
    for (const auto &list : m.phone.lists()) {
        if (list.value(u"list_name"_s).toString() == u"Chores"_s) {
            chores = list.value(u"list_id"_s).toString();
        }
    }
    const auto plants = m.phone.createReminder({.title = u"Water the plants"_s, .listId = chores});
    ASSERT_TRUE(m.settle([&] { return m.localTitles(*store).contains(u"Water the plants"_s); }));
    m.settleRounds(2);
    m.quit();
    m.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::answer(500), -1);
    relaunch();
    ASSERT_TRUE(m.clock.runUntil(
        [&] {
            const auto &logs = m.service->diagnosticLog().logs();
            return std::any_of(logs.begin(), logs.end(),
                [](const LogLine &line) { return line.text.contains(SyncText::logPassFailedPrefix); });
        },
        1min));
    QString plantsUid;
    for (const auto &reminder : store->reminders()) {
        if (reminder.title == u"Water the plants"_s) {
            plantsUid = reminder.id;
        }
    }
    EdsTestSession::otherApp({u"remove"_s, listId, plantsUid});
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return !store->reminder(plantsUid); }));
    m.server.clearFaults();
    ASSERT_TRUE(m.settle([&] { return gone(plants, u"Water the plants"_s); })) << m.trail();

    m.settleRounds(3);
    EXPECT_TRUE(gone(bins, u"Take out the bins"_s));
    EXPECT_TRUE(gone(plants, u"Water the plants"_s));
    EXPECT_TRUE(m.phone.reminders().isEmpty());
    auto deleted = syncModel(m.server).deletedItemIds(m.userId);
    deleted.sort();
    auto expected = QStringList {bins, plants};
    expected.sort();
    EXPECT_EQ(deleted, expected);
    EXPECT_TRUE(EdsTestSession::peer({u"uids"_s, listId}).isEmpty());
    m.quit();
    EdsTestSession::peer({u"list-remove"_s, listId});
}

// A list the phone renames is renamed in the database and nothing goes back for it; one another
// task app renames goes up as the list's update alone. Whatever the list holds, no task of it is
// sent for the rename, so a phone's deletion or edit in the list at that moment stands.
TEST(EdsSyncE2e, AListRenamedOnEitherSideIsOneChangeOfTheList)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto trips = m.phone.createList(u"Trips"_s);
    for (int i = 0; i < 8; ++i) {
        m.phone.createReminder({.title = u"Trip task %1"_s.arg(i), .listId = trips});
    }
    EdsReminderStore tasks(m.clock);
    m.launch(tasks);
    ASSERT_TRUE(m.settle([&] { return tasks.reminders().size() == 8; })) << m.trail();
    m.settleRounds(2);
    QString listId;
    for (const auto &list : tasks.lists()) {
        if (list.title == u"Trips"_s) {
            listId = list.id;
        }
    }
    ASSERT_FALSE(listId.isEmpty());
    const auto serverListName = [&] {
        for (const auto &list : m.phone.lists()) {
            if (list.value(u"list_id"_s).toString() == trips) {
                return list.value(u"list_name"_s).toString();
            }
        }
        return QString();
    };

    // The phone renames it, then deletes one of its reminders and edits another.
    auto from = m.server.journal().size();
    m.phone.renameList(trips, u"Journeys"_s);
    m.phone.deleteReminder(m.phone.findByTitle(u"Trip task 2"_s));
    m.phone.setTitle(m.phone.findByTitle(u"Trip task 3"_s), u"Trip task 3, edited on the phone"_s);
    ASSERT_TRUE(m.settle([&] {
        return tasks.list(listId)->title == u"Journeys"_s
            && m.localTitles(tasks).contains(u"Trip task 3, edited on the phone"_s)
            && !m.localTitles(tasks).contains(u"Trip task 2"_s);
    })) << m.trail();
    m.settleRounds(2);
    EXPECT_EQ(m.writesSince(from), QStringList {});
    EXPECT_TRUE(EdsTestSession::peer({u"lists"_s}).contains(listId + u"\tJourneys\n"_s));

    // Another task app renames it; the phone deletes one of its reminders at that moment.
    from = m.server.journal().size();
    EdsTestSession::peer({u"list-rename"_s, listId, u"Voyages"_s});
    m.phone.deleteReminder(m.phone.findByTitle(u"Trip task 4"_s));
    ASSERT_TRUE(m.settle([&] {
        return serverListName() == u"Voyages"_s && !m.localTitles(tasks).contains(u"Trip task 4"_s);
    })) << m.trail();
    m.settleRounds(2);
    const auto writes = m.writesSince(from);
    ASSERT_EQ(writes.size(), 1) << writes.join(u'\n').toStdString();
    EXPECT_TRUE(writes.front().startsWith(u"/lists/update "_s));
    EXPECT_TRUE(m.phone.findByTitle(u"Trip task 4"_s).isEmpty());
    EXPECT_EQ(m.phone.reminders().size(), 6);
    EXPECT_EQ(tasks.reminders().size(), 6u);
    m.quit();
    EdsTestSession::peer({u"list-remove"_s, listId});
}

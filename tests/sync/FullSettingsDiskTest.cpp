#include "activity/DiagnosticLog.h"
#include "matching/CloudSyncState.h"
#include "platform/concurrency/ManualClock.h"
#include "platform/core/DiagnosticSink.h"
#include "platform/defaults/FileUserDefaults.h"
#include "platform/reminderstore/JsonFileReminderStore.h"
#include "support/SmallFileSystem.h"
#include "support/cloudserver/CloudServer.h"
#include "support/cloudserver/InProcessHttpSession.h"
#include "support/cloudserver/Phone.h"
#include "sync/QuorvinMacService.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace quorvin::test {

namespace {

struct NoLog : DiagnosticSink {
    void appendLog(const QString &) override { }
};

// The reminder mappings a process killed now would find: the settings file and its journal as they
// are on the disk.
QHash<QString, QString> mappingsOnDisk(const QString &settings)
{
    QTemporaryDir copy;
    QFile::copy(settings, copy.filePath(u"settings.json"_s));
    QFile::copy(settings + u".journal"_s, copy.filePath(u"settings.json.journal"_s));
    FileUserDefaults defaults(copy.filePath(u"settings.json"_s));
    NoLog log;
    const CloudSyncState state(defaults, log);
    auto mappings = state.reminderMappingIndex().serverToLocal();
    defaults.flush();
    return mappings;
}

// One start of the app on the settings in `disk` and the reminders in `data`.
struct Launch {
    FileUserDefaults defaults;
    JsonFileReminderStore store;
    QuorvinMacService service;
    ManualClock &clock;

    Launch(ManualClock &virtualClock, const QString &settings, const QString &reminders, HttpSession &http)
        : defaults(settings)
        , store(reminders, virtualClock)
        , service(defaults, http, virtualClock, store)
        , clock(virtualClock)
    {
        runInVirtualTime(clock, service.startIfNeeded());
    }
    ~Launch()
    {
        service.shutdown();
        ManualClock::drainEvents();
    }
    Launch(const Launch &) = delete;
    Launch &operator=(const Launch &) = delete;
    // The settings are written on a thread of their own, which virtual time does not wait for.
    bool runUntil(const std::function<bool()> &done)
    {
        for (int turn = 0; turn < 200; ++turn) {
            defaults.flush();
            if (clock.runUntil(done, 1s)) {
                defaults.flush();
                return true;
            }
        }
        return false;
    }
    bool settle()
    {
        return runUntil([&] { return !service.isCloudSyncRunnerActive(); });
    }
    QString failure() const
    {
        const auto &logs = service.diagnosticLog().logs();
        for (auto it = logs.crbegin(); it != logs.crend(); ++it) {
            if (it->text.contains(u"云同步失败"_s)) {
                return it->text;
            }
        }
        return {};
    }
};

} // namespace

// The folder of the settings fills up during a first upload and during a first download. Each
// stops at the first reminder whose mapping can reach the disk neither in the journal nor in the
// settings file, and says which file: at most the one upload in flight is left on the service
// without its mapping, and no downloaded reminder is written here without one. Freed, the next
// start finishes the sync with nothing twice.
TEST(FullSettingsDisk, AFirstUploadAndAFirstDownloadStopWhereTheirMappingsCannotBeSaved)
{
    SmallFileSystem disk(256 * 1024);
    if (!disk.isMounted()) {
        GTEST_SKIP() << disk.reason().toStdString();
    }
    ManualClock clock;
    CloudServer server(clock);
    InProcessHttpSession http(server, clock);
    const auto userId = server.createUser(u"+8613800138000"_s);
    const QString settings = disk.filePath(u"settings.json"_s);
    QTemporaryDir data;
    const QString reminders = data.filePath(u"reminders.json"_s);
    {
        FileUserDefaults seed(settings);
        seed.setString(u"Quorvin.CloudBaseURL"_s, InProcessHttpSession::baseUrl());
        seed.setString(u"Quorvin.CloudAuthToken"_s, server.createSession(userId, u"mqv"_s));
        JsonFileReminderStore store(reminders, clock);
        ReminderList list;
        list.title = u"Inbox"_s;
        list.sourceId = store.sources().front().id;
        const auto listId = store.saveList(list).id;
        for (int i = 0; i < 150; ++i) {
            Reminder reminder;
            reminder.listId = listId;
            reminder.title = u"Local %1"_s.arg(i);
            store.saveReminder(reminder, false);
        }
        store.commit();
    }

    {
        Launch app(clock, settings, reminders, http);
        // The disk fills once the uploads have begun.
        ASSERT_TRUE(app.runUntil([&] { return !server.journalFor(u"/reminders/upsert"_s).isEmpty(); }));
        disk.fill();
        ASSERT_TRUE(app.settle());
        EXPECT_EQ(app.service.lastSyncAttemptStatus(), u"失败（云端同步失败）"_s);
        EXPECT_TRUE(app.failure().contains(settings) && app.failure().contains(u"No space left on device"_s))
            << app.failure().toStdString();
        const auto uploaded = Phone(server, userId).reminders().size();
        EXPECT_LT(uploaded, 150) << "the upload went on";
        EXPECT_LE(uploaded - mappingsOnDisk(settings).size(), 1);
    }
    disk.free();
    {
        Launch app(clock, settings, reminders, http);
        ASSERT_TRUE(app.settle());
        EXPECT_EQ(app.service.lastSyncAttemptStatus(), u"成功（云端同步完成）"_s);
        EXPECT_EQ(Phone(server, userId).reminders().size(), 150);
        EXPECT_EQ(app.store.reminders().size(), 150u);
    }

    // A second computer's first download, into a disk that is full from the start.
    const auto otherUser = server.createUser(u"+8613800138001"_s);
    Phone phone(server, otherUser);
    const auto listId = phone.createList(u"Inbox"_s);
    for (int i = 0; i < 40; ++i) {
        phone.createReminder({.title = u"Phone %1"_s.arg(i), .listId = listId});
    }
    const QString otherSettings = disk.filePath(u"other.json"_s);
    const QString otherReminders = data.filePath(u"other.json"_s);
    {
        FileUserDefaults seed(otherSettings);
        seed.setString(u"Quorvin.CloudBaseURL"_s, InProcessHttpSession::baseUrl());
        seed.setString(u"Quorvin.CloudAuthToken"_s, server.createSession(otherUser, u"mqv"_s));
    }
    disk.fill();
    {
        Launch app(clock, otherSettings, otherReminders, http);
        ASSERT_TRUE(app.settle());
        EXPECT_TRUE(app.failure().contains(otherSettings + u".journal: No space left on device"_s))
            << app.failure().toStdString();
        EXPECT_TRUE(app.store.lists().empty()) << "a list written with its mapping nowhere";
        EXPECT_TRUE(app.store.reminders().empty());
    }
    disk.free();
    {
        // This time the disk fills once the list is made: the reminders are not written either.
        clock.setWorkBetweenYields(1s);
        Launch app(clock, otherSettings, otherReminders, http);
        bool filled = false;
        QObject::connect(&app.store, &ReminderStore::changed, [&] {
            if (filled || app.store.lists().empty()) {
                return;
            }
            filled = true;
            disk.fill();
            // The journal's last page has room still: taken with empty lines, which mean nothing.
            QFile journal(otherSettings + u".journal"_s);
            if (journal.open(QIODevice::Append | QIODevice::Unbuffered)) {
                while (journal.write("\n", 1) == 1) { }
            }
        });
        ASSERT_TRUE(app.settle());
        EXPECT_TRUE(filled);
        clock.setWorkBetweenYields(0s);
        EXPECT_TRUE(app.failure().contains(otherSettings + u".journal: No space left on device"_s))
            << app.failure().toStdString();
        EXPECT_TRUE(app.store.reminders().empty()) << "reminders written with their mappings nowhere";
    }
    disk.free();
    Launch app(clock, otherSettings, otherReminders, http);
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(app.service.lastSyncAttemptStatus(), u"成功（云端同步完成）"_s);
    EXPECT_EQ(app.store.reminders().size(), 40u);
    EXPECT_EQ(app.store.lists().size(), 1u);
    EXPECT_EQ(phone.reminders().size(), 40);
    EXPECT_EQ(phone.lists().size(), 1);
}

} // namespace quorvin::test

#include "InMemoryReminderLookup.h"
#include "TestPayloads.h"

#include "matching/CloudSyncState.h"
#include "platform/concurrency/ManualClock.h"
#include "platform/core/DiagnosticSink.h"
#include "platform/defaults/FileUserDefaults.h"
#include "platform/defaults/InMemoryUserDefaults.h"
#include "support/HeldWrites.h"
#include "support/SmallFileSystem.h"

#include <QFile>
#include <QTemporaryDir>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace quorvin::test {

namespace {
const QString reminderMapKey = u"Quorvin.CloudReminderMap"_s;
const QString listMapKey = u"Quorvin.CloudListMap"_s;
const QString serverIDsKey = u"Quorvin.RemoteServerIDs"_s;

struct RecordingSink : DiagnosticSink {
    void appendLog(const QString &message) override { lines.append(message); }
    QStringList lines;
};

// How often each key was written with a new value since the spy was made.
int writes(const QSignalSpy &spy, const QString &key)
{
    return int(std::count_if(spy.cbegin(), spy.cend(), [&](const QList<QVariant> &args) { return args.at(0) == key; }));
}

// Holds a batch across an await of the clock and fails after it, as a push that fails half-way.
QCoro::Task<void> failingPush(CloudSyncState &state, Clock &clock)
{
    const auto batch = state.beginCloudMappingMutationBatch();
    state.setReminderMapping(u"s-late"_s, u"l-late"_s, false);
    co_await clock.sleep(1s);
    state.setListMapping(u"list-s"_s, u"list-l"_s, true);
    throw std::runtime_error("the server went away");
}

SyncResponseEnvelope pulled(QList<ReminderPayload> items, bool fullSnapshot)
{
    SyncResponseEnvelope envelope;
    envelope.items = std::move(items);
    envelope.full_snapshot = fullSnapshot;
    return envelope;
}

ReminderPayload serverItem(const QString &serverID, const std::optional<QString> &sourceID)
{
    auto item = reminder(serverID);
    item.source_item_id = sourceID;
    return item;
}
} // namespace

// Inside a batch the maps are only marked; the close of the outermost batch writes each changed map
// once, whichever way its scope is left.
TEST(CloudSyncStateTest, BatchWritesEachMapOnceAndEveryExitClosesIt)
{
    InMemoryUserDefaults defaults;
    RecordingSink log;
    CloudSyncState state(defaults, log);
    QSignalSpy spy(&defaults, &UserDefaults::changed);

    {
        const auto batch = state.beginCloudMappingMutationBatch();
        {
            const auto nested = state.beginCloudMappingMutationBatch();
            for (int i = 0; i < 10; ++i) {
                state.setReminderMapping(u"s%1"_s.arg(i), u"l%1"_s.arg(i), false);
            }
        }
        state.removeReminderMapping(u"s9"_s);
        EXPECT_EQ(writes(spy, reminderMapKey), 0) << "neither the changes nor the nested close write";
    }
    EXPECT_EQ(writes(spy, reminderMapKey), 1);
    EXPECT_EQ(writes(spy, listMapKey), 0) << "an unchanged map is not written";
    EXPECT_EQ(defaults.stringMap(reminderMapKey)->size(), 9);

    // Outside a batch every change is written at once.
    state.setListMapping(u"list-1"_s, u"local-list-1"_s, true);
    EXPECT_EQ(writes(spy, listMapKey), 1);

    // A thrown error closes the batch too, also one held by a coroutine across an await.
    ManualClock clock;
    EXPECT_THROW(runInVirtualTime(clock, failingPush(state, clock)), std::runtime_error);
    EXPECT_EQ(writes(spy, reminderMapKey), 2);
    EXPECT_EQ(writes(spy, listMapKey), 2);
    EXPECT_EQ(defaults.stringMap(reminderMapKey)->value(u"s-late"_s), u"l-late"_s);
    state.setReminderMapping(u"s-after"_s, u"l-after"_s, false);
    EXPECT_EQ(writes(spy, reminderMapKey), 3) << "no batch is left open";

    // What was written is what a restart reads back.
    const CloudSyncState restarted(defaults, log);
    EXPECT_EQ(restarted.reminderMappingIndex().serverToLocal(), state.reminderMappingIndex().serverToLocal());
    EXPECT_EQ(restarted.listMappingIndex().serverToLocal(), state.listMappingIndex().serverToLocal());
}

// A pull writes the cache, and a change made between pulls (an upload, a remapped or forgotten
// server item) is written back by the next save.
TEST(CloudSyncStateTest, IdentityCacheIsWrittenBackAfterItChanged)
{
    InMemoryUserDefaults defaults;
    RecordingSink log;
    InMemoryReminderLookup reminders;
    CloudSyncState state(defaults, log);
    EXPECT_EQ(state.remoteIdentityCacheVersion(), 0);

    state.updateRemoteIdentityCache(
        pulled({serverItem(u"s2"_s, u"l2"_s), serverItem(u"s1"_s, u" l1 "_s), serverItem(u"  "_s, u"x"_s)}, true));
    EXPECT_EQ(state.remoteIdentityCacheVersion(), 1);
    EXPECT_EQ(defaults.stringArray(serverIDsKey), QStringList({u"s1"_s, u"s2"_s}));
    EXPECT_EQ(state.cachedRemoteSourceIdentityByServerID().value(u"s1"_s), u"l1"_s);

    const auto storedIdentity = [&](const QString &serverID) {
        return defaults.stringMap(u"Quorvin.RemoteSourceIdentityMap"_s)->value(serverID);
    };
    state.setReminderMapping(u"s1"_s, u"l1"_s, false);
    reminders.put(reminder(u"l1"_s));
    state.mapCloudReminder(u"s1"_s, u"l1-next"_s, reminders);
    state.saveRemoteIdentityCache();
    EXPECT_EQ(storedIdentity(u"s1"_s), u"l1-next"_s) << "the series moved on to another reminder";
    state.noteRemoteReminderUpsert(u"s3"_s, u"l3"_s, true);
    state.saveRemoteIdentityCache();
    EXPECT_EQ(storedIdentity(u"s3"_s), u"l3"_s);
    state.forgetServerReminder(u"s2"_s);
    state.saveRemoteIdentityCache();
    EXPECT_EQ(defaults.stringArray(serverIDsKey), QStringList({u"s1"_s, u"s3"_s}));
    EXPECT_FALSE(state.reminderMappingIndex().localID(u"s2"_s).has_value());

    CloudSyncState restarted(defaults, log);
    EXPECT_EQ(restarted.remoteIdentityCacheVersion(), 1);
    EXPECT_EQ(restarted.cachedRemoteServerIDs(), state.cachedRemoteServerIDs());
    EXPECT_EQ(restarted.cachedRemoteSourceIdentityByServerID(), state.cachedRemoteSourceIdentityByServerID());
    EXPECT_EQ(restarted.cachedRemoteCompletedServerIDs(), QSet<QString>({u"s3"_s}));
    EXPECT_EQ(restarted.reminderMappingIndex().localID(u"s1"_s), u"l1-next"_s);
    // The cache read back as it was saved is not written again by the first save after a start.
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    restarted.saveRemoteIdentityCache();
    EXPECT_EQ(writes(spy, serverIDsKey), 0);
    restarted.noteRemoteReminderUpsert(u"s4"_s, u"l4"_s, false);
    restarted.saveRemoteIdentityCache();
    EXPECT_EQ(writes(spy, serverIDsKey), 1);
}

// A full snapshot leaves the cache as exactly what it brought, and tells which items sit in another
// list than before. One that brings the cache as it was copies none of it.
TEST(CloudSyncStateTest, AFullSnapshotFoldsIntoTheCacheWithoutCopyingWhatItKeeps)
{
    const auto listed = [](const QString &serverID, const QString &list, const std::optional<QString> &source) {
        auto item = serverItem(serverID, source);
        item.list_id = list;
        return item;
    };
    CloudSyncState::RemoteIdentityTables tables;
    ASSERT_TRUE(CloudSyncState::foldIntoRemoteIdentityTables(tables,
        pulled(
            {listed(u"s1"_s, u"L1"_s, u"a"_s), listed(u"s2"_s, u"L2"_s, u"b"_s), listed(u"s3"_s, u"L3"_s, {})}, true)));
    EXPECT_EQ(tables.listMoved, (QSet<QString> {u"s1"_s, u"s2"_s, u"s3"_s})) << "no list was known before";

    CloudSyncState::RemoteIdentityTables again {
        tables.sourceIdentityByServerID, tables.serverIDs, tables.listByServerID, {}, tables.completed};
    EXPECT_FALSE(CloudSyncState::foldIntoRemoteIdentityTables(again,
        pulled({listed(u"s3"_s, u" L3 "_s, u" "_s), listed(u"s1"_s, u"L1"_s, u"a"_s), listed(u"s2"_s, u"L2"_s, u"b"_s)},
            true)));
    EXPECT_TRUE(again.listMoved.isEmpty());
    // A set tells no sharing of its own: shared, both read the same first entry.
    EXPECT_EQ(&*std::as_const(again.serverIDs).cbegin(), &*std::as_const(tables.serverIDs).cbegin());
    EXPECT_TRUE(again.listByServerID.isSharedWith(tables.listByServerID));
    EXPECT_TRUE(again.sourceIdentityByServerID.isSharedWith(tables.sourceIdentityByServerID));

    // s1 is gone, s2 moved and lost its source, s3 gained one, s4 is new; s3 comes twice, the last
    // copy standing and the move told against the list it had before this answer.
    auto changed = pulled({listed(u"s2"_s, u"L9"_s, {}), listed(u"s3"_s, u"L9"_s, u"c"_s),
                              listed(u"s4"_s, u"L1"_s, u"d"_s), listed(u"s3"_s, u"L3"_s, u"c"_s)},
        true);
    changed.deleted_ids = {u"s2"_s};
    EXPECT_TRUE(CloudSyncState::foldIntoRemoteIdentityTables(tables, changed));
    EXPECT_EQ(tables.serverIDs, (QSet<QString> {u"s2"_s, u"s3"_s, u"s4"_s}));
    EXPECT_EQ(
        tables.listByServerID, (QHash<QString, QString> {{u"s2"_s, u"L9"_s}, {u"s3"_s, u"L3"_s}, {u"s4"_s, u"L1"_s}}));
    EXPECT_EQ(tables.sourceIdentityByServerID, (QHash<QString, QString> {{u"s3"_s, u"c"_s}, {u"s4"_s, u"d"_s}}));
    EXPECT_EQ(tables.listMoved, (QSet<QString> {u"s1"_s, u"s2"_s, u"s3"_s, u"s4"_s})) << "s1 from before";
}

// The push cursor names a sequence of this run's journal, which the next start rebases: the file
// learns only that one is held, so a cursor that moves (or differs at a restart) rewrites nothing.
TEST(CloudSyncStateTest, APushCursorIsWrittenWhenFirstHeldOrGivenUpOnly)
{
    InMemoryUserDefaults defaults;
    RecordingSink log;
    CloudSyncState state(defaults, log);
    QSignalSpy written(&defaults, &UserDefaults::changed);
    state.saveCloudPushCursor(u"3"_s);
    EXPECT_EQ(written.count(), 1);
    state.saveCloudPushCursor(u"9"_s);
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(state.cloudPushCursor(), u"9"_s);
    EXPECT_EQ(CloudSyncState(defaults, log).cloudPushCursor(), u"3"_s) << "held, at whatever position";
    state.saveCloudPushCursor(QString());
    EXPECT_EQ(written.count(), 2);
    EXPECT_EQ(CloudSyncState(defaults, log).cloudPushCursor(), QString());
}

// The clear empties cursors, mappings and cache under their own keys and nothing else: the local
// reminders, the journal and the account are out of its reach, and the rebase flag is the caller's.
TEST(CloudSyncStateTest, ClearTouchesOnlyTheCloudSideState)
{
    InMemoryUserDefaults defaults;
    defaults.setString(u"Quorvin.CloudAuthToken"_s, u"qvk_token"_s);
    RecordingSink log;
    CloudSyncState state(defaults, log);
    state.saveCloudPullCursor(u"7"_s);
    state.saveCloudPushCursor(u"3"_s);
    state.setListMapping(u"list-s"_s, u"list-l"_s, true);
    state.updateRemoteIdentityCache(pulled({serverItem(u"s1"_s, u"l1"_s)}, true));
    state.setCloudPushCursorNeedsRebase(false);
    ASSERT_TRUE(state.holdsState());
    const auto epoch = state.syncStateEpoch();

    {
        const auto batch = state.beginCloudMappingMutationBatch();
        state.clearCloudSyncState(u"reason line"_s);
        EXPECT_TRUE(state.listMappingIndex().isEmpty());
        EXPECT_EQ(defaults.stringMap(listMapKey)->size(), 1) << "written when the batch closes";
    }
    EXPECT_TRUE(defaults.stringMap(listMapKey)->isEmpty());
    EXPECT_FALSE(state.holdsState());
    EXPECT_EQ(defaults.string(u"Quorvin.CloudPullCursor"_s), QString()) << "kept as an empty text";
    EXPECT_EQ(defaults.string(u"Quorvin.CloudPushCursor"_s), QString());
    EXPECT_FALSE(defaults.contains(serverIDsKey));
    EXPECT_FALSE(defaults.contains(u"Quorvin.RemoteIdentityCacheVersion"_s));
    EXPECT_EQ(state.remoteIdentityCacheVersion(), 0);
    EXPECT_EQ(state.cloudCursorSummary(), u"push=- / pull=-"_s);
    EXPECT_GT(state.syncStateEpoch(), epoch);
    EXPECT_FALSE(state.cloudPushCursorNeedsRebase());
    EXPECT_EQ(defaults.string(u"Quorvin.CloudAuthToken"_s), u"qvk_token"_s);
    EXPECT_EQ(log.lines, QStringList({u"reason line"_s}));
}

} // namespace quorvin::test

namespace quorvin::test {

namespace {
// What a kill leaves: the settings file and its journal as they are now, opened again.
qsizetype mappedAfterKillOf(const QString &path, RecordingSink &log)
{
    QTemporaryDir copy;
    QFile::copy(path, copy.filePath(u"settings.json"_s));
    QFile::copy(path + u".journal"_s, copy.filePath(u"settings.json.journal"_s));
    FileUserDefaults defaults(copy.filePath(u"settings.json"_s));
    const CloudSyncState state(defaults, log);
    const auto count = state.reminderMappingIndex().serverToLocal().size();
    defaults.flush();
    EXPECT_FALSE(QFile::exists(copy.filePath(u"settings.json.journal"_s))) << "folded into the settings";
    EXPECT_EQ(defaults.stringMap(reminderMapKey).value_or(UserDefaults::StringMap()).size(), count);
    return count;
}
} // namespace

// With settings in a file, each flush inside a batch appends the new mappings to the journal
// beside it; the settings take them every 200 changes, once a second and when the batch closes.
// A process killed in between leaves the journal, and the next start folds it in, a line the kill
// cut short excepted.
TEST(CloudSyncStateTest, AJournalKeepsEveryFlushedMappingAcrossAKill)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.json"_s);
    const QString journal = path + u".journal"_s;
    RecordingSink log;
    FileUserDefaults defaults(path);
    CloudSyncState state(defaults, log);
    const auto mappedInFile = [&] {
        defaults.flush();
        return FileUserDefaults(path).stringMap(reminderMapKey).value_or(UserDefaults::StringMap()).size();
    };
    const auto mappedAfterKill = [&] { return mappedAfterKillOf(path, log); };
    {
        const auto batch = state.beginCloudMappingMutationBatch();
        for (int i = 0; i < 150; ++i) {
            state.setReminderMapping(u"s%1"_s.arg(i), u"l%1"_s.arg(i), false);
            state.flushCloudMappings();
        }
        state.setReminderMapping(u"s-unflushed"_s, u"l-unflushed"_s, false);
        EXPECT_EQ(mappedInFile(), 0);
        EXPECT_EQ(mappedAfterKill(), 150);

        for (int i = 150; i < 199; ++i) {
            state.setReminderMapping(u"s%1"_s.arg(i), u"l%1"_s.arg(i), false);
            state.flushCloudMappings();
        }
        EXPECT_EQ(mappedInFile(), 200) << "folded at the 200th change";
        EXPECT_FALSE(QFile::exists(journal));

        state.removeReminderMapping(u"s0"_s);
        state.flushCloudMappings();
        EXPECT_EQ(mappedAfterKill(), 199) << "a removal is journalled too";
        state.setReminderMapping(u"s-late"_s, u"l-late"_s, false);
        state.flushCloudMappings();
        EXPECT_EQ(mappedAfterKill(), 200);

        state.setReminderMapping(u"s-torn"_s, u"l-torn"_s, false);
        state.flushCloudMappings();
        QFile torn(journal);
        ASSERT_TRUE(torn.open(QIODevice::Append));
        torn.write(R"({"s":"s-half","l":"l-)");
        torn.close();
        EXPECT_EQ(mappedAfterKill(), 201);
        // A power cut leaves such a line too, with later appends behind it: they all count, and
        // the line that could not be read is said.
        log.lines.clear();
        state.setReminderMapping(u"s-after-cut"_s, u"l-after-cut"_s, false);
        state.flushCloudMappings();
        EXPECT_EQ(mappedAfterKill(), 202);
        EXPECT_EQ(log.lines.filter(u"Cloud mapping journal skipped 1 unreadable lines of "_s).size(), 1)
            << log.lines.join(u'\n').toStdString();
    }
    EXPECT_EQ(mappedInFile(), 202);
    EXPECT_FALSE(QFile::exists(journal));

    // With thousands of mappings a fold waits for as many changes: each rewrites the whole file.
    {
        const auto batch = state.beginCloudMappingMutationBatch();
        for (int i = 0; i < 4000; ++i) {
            state.setReminderMapping(u"b%1"_s.arg(i), u"m%1"_s.arg(i), false);
        }
    }
    EXPECT_EQ(mappedInFile(), 4202);
    const auto batch = state.beginCloudMappingMutationBatch();
    for (int i = 0; i < 1000; ++i) {
        state.setReminderMapping(u"c%1"_s.arg(i), u"n%1"_s.arg(i), false);
        state.flushCloudMappings();
    }
    EXPECT_EQ(mappedInFile(), 4202);
    EXPECT_EQ(mappedAfterKill(), 5202);
}

// On a disk that fills up, each flush says whether its mappings reached the journal. One that did
// not leaves no part of a line behind, and names the file and the reason; every flush that said so
// before is what a kill keeps.
TEST(CloudSyncStateTest, OnAFullDiskTheJournalSaysWhatItKeptAndLeavesNoPartOfALine)
{
    SmallFileSystem disk(64 * 1024);
    if (!disk.isMounted()) {
        GTEST_SKIP() << disk.reason().toStdString();
    }
    const QString path = disk.filePath(u"settings.json"_s);
    const QString journal = path + u".journal"_s;
    RecordingSink log;
    FileUserDefaults defaults(path);
    CloudSyncState state(defaults, log);
    const auto batch = state.beginCloudMappingMutationBatch();
    // One page: room for some dozens of lines.
    disk.fill(4096);
    int durable = 0;
    for (int i = 0; i < 150; ++i) {
        state.setReminderMapping(u"server-%1"_s.arg(i), u"local-%1"_s.arg(i), false);
        state.flushCloudMappings();
        if (state.mappingJournalFailure()) {
            break;
        }
        ++durable;
    }
    ASSERT_GT(durable, 0);
    ASSERT_LT(durable, 150) << "the disk never filled";
    ASSERT_TRUE(state.mappingJournalFailure().has_value());
    EXPECT_TRUE(state.mappingJournalFailure()->contains(journal)) << state.mappingJournalFailure()->toStdString();
    EXPECT_TRUE(state.mappingJournalFailure()->contains(u"No space left on device"_s));
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.endsWith('\n'));
    EXPECT_EQ(bytes.count('\n'), durable);

    disk.free();
    log.lines.clear();
    // Once there is room again the settings writer's retry may land what is held, the mapping
    // whose flush failed included; never less than what the flushes said they kept.
    const auto kept = mappedAfterKillOf(path, log);
    EXPECT_GE(kept, durable);
    EXPECT_LE(kept, durable + 1);
    EXPECT_TRUE(log.lines.filter(u"unreadable"_s).isEmpty());
}

// The settings are written on a thread of their own: the journal is cut only once the fold's write
// is on disk, and keeps the lines that came after the fold.
TEST(CloudSyncStateTest, TheJournalIsCutOnlyOnceItsFoldIsOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.json"_s);
    RecordingSink log;
    FileUserDefaults defaults(path);
    CloudSyncState state(defaults, log);
    defaults.flush();
    const auto held = HeldWrites::make();
    defaults.fileWriter().setSystemCalls(HeldWrites::calls(held));
    const auto batch = state.beginCloudMappingMutationBatch();
    for (int i = 0; i < 200; ++i) {
        state.setReminderMapping(u"s%1"_s.arg(i), u"l%1"_s.arg(i), false);
        state.flushCloudMappings();
    }
    state.setReminderMapping(u"s-after"_s, u"l-after"_s, false);
    state.flushCloudMappings();
    EXPECT_EQ(mappedAfterKillOf(path, log), 201) << "the fold's write is still running";

    held->release();
    defaults.flush();
    EXPECT_EQ(held->files().size(), 1);
    QFile journal(path + u".journal"_s);
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_EQ(journal.readAll().count('\n'), 1);
    EXPECT_EQ(mappedAfterKillOf(path, log), 201);
}

} // namespace quorvin::test

namespace quorvin::test {

// A commit killed half-way: the mappings of its reminders were journalled as tentative just before
// it. The next start keeps those whose reminder the commit did write, never a second server id for
// one reminder nor another reminder for a mapped server id, and drops the rest.
TEST(CloudSyncStateTest, TentativeMappingsOfAnInterruptedCommitKeepOnlyWhatItWrote)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.json"_s);
    RecordingSink log;
    {
        FileUserDefaults defaults(path);
        CloudSyncState state(defaults, log);
        state.setReminderMapping(u"s-old"_s, u"l-mapped"_s, false);
        const auto batch = state.beginCloudMappingMutationBatch();
        for (const auto &[server, local] : {std::pair {u"s1"_s, u"l1"_s}, std::pair {u"s2"_s, u"l2"_s},
                 std::pair {u"s3"_s, u"l-mapped"_s}, std::pair {u"s-old"_s, u"l4"_s}}) {
            state.setReminderMapping(server, local, false);
        }
        state.journalUncommittedMappings();
        // Killed in the commit: what the batch would write at its close never happens.
        defaults.flush();
        QFile::copy(path, dir.filePath(u"killed.json"_s));
        QFile::copy(path + u".journal"_s, dir.filePath(u"killed.json.journal"_s));
    }
    const QString killed = dir.filePath(u"killed.json"_s);
    {
        FileUserDefaults defaults(killed);
        CloudSyncState state(defaults, log);
        EXPECT_EQ(state.reminderMappingIndex().serverToLocal().size(), 1)
            << "nothing tentative before the store is read";
    }
    FileUserDefaults defaults(killed);
    CloudSyncState state(defaults, log);
    const QSet<QString> written {u"l1"_s, u"l-mapped"_s, u"l4"_s};
    state.resolveTentativeMappings([&](const QString &localID) { return written.contains(localID); });
    const QHash<QString, QString> expected {{u"s-old"_s, u"l-mapped"_s}, {u"s1"_s, u"l1"_s}};
    EXPECT_EQ(state.reminderMappingIndex().serverToLocal(), expected);
    // The reminder written for an item that another reminder holds is a copy of it; that stays
    // known, so that it never goes up as an item of its own.
    EXPECT_EQ(state.interruptedCommitServerID(u"l4"_s), u"s-old"_s);
    EXPECT_FALSE(state.interruptedCommitServerID(u"l2"_s).has_value());
    defaults.flush();
    const CloudSyncState reopened(defaults, log);
    EXPECT_EQ(reopened.reminderMappingIndex().serverToLocal(), expected);
    EXPECT_EQ(reopened.interruptedCommitServerID(u"l4"_s), u"s-old"_s);
}

} // namespace quorvin::test

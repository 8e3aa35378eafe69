#include "Convergence.h"
#include "SyncE2eHarness.h"
#include "activity/ActivityLog.h"
#include "activity/DiagnosticLog.h"
#include "matching/CloudSyncState.h"
#include "support/cloudserver/CloudFault.h"
#include "sync/Strings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace quorvin::test {
namespace {

qsizetype localPhoneReminders(const SyncE2eHarness &h)
{
    qsizetype count = 0;
    for (const Reminder &reminder : h.localReminders()) {
        count += reminder.title.startsWith(u"Phone "_s) ? 1 : 0;
    }
    return count;
}

// A long pull cut short by a quit or a kill in the middle of its apply, between two of its commits,
// leaves every reminder it committed with its mapping saved and drops what it had only staged: when
// the phone then edits one of them, the next start updates it in place. Without the mapping the
// stale local copy would be uploaded as a new server item. A quit is a quiet stop: no failure is
// reported for it.
TEST(SyncE2e, APassCutShortInTheMiddleOfItsApplyLeavesNoDuplicate)
{
    for (const auto how : {SyncE2eHarness::Interruption::Quit, SyncE2eHarness::Interruption::Kill}) {
        SCOPED_TRACE(how == SyncE2eHarness::Interruption::Quit ? "quit" : "kill");
        SyncE2eHarness h;
        h.localReminder({.title = u"Already here"_s});
        h.launch();
        ASSERT_TRUE(h.settle());

        // Each stretch of items takes time, so the apply commits more than once.
        h.clock.setWorkBetweenYields(400ms);
        QStringList ids;
        for (int i = 0; i < 60; ++i) {
            ids << h.phone->createReminder({.title = u"Phone %1"_s.arg(i, 2, 10, QLatin1Char('0'))});
        }
        ASSERT_TRUE(h.interruptPass([&] { return localPhoneReminders(h) > 0; }, how));
        const qsizetype written = localPhoneReminders(h);
        EXPECT_GT(written, 0);
        EXPECT_LT(written, 60) << "the pass ended in the middle of its apply";

        h.phone->setTitle(ids.first(), u"Phone 00 (edited)"_s);
        h.launch();
        ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
        EXPECT_TRUE(converged(h));
        EXPECT_TRUE(h.localByTitle(u"Phone 00 (edited)"_s));
        EXPECT_FALSE(h.localByTitle(u"Phone 00"_s));
        EXPECT_EQ(h.model.liveItems(h.userId).size(), 61);
        for (const auto &entry : h.service->activityLog().activityLogs()) {
            EXPECT_NE(entry.summary, u"云同步失败"_s) << entry.details.join(u"; "_s).toStdString();
        }
    }
}

// A quit while the pass waits for a server that does not answer: the wait is cut after a few
// seconds, and the next start picks up from what was saved.
TEST(SyncE2e, AQuitDoesNotWaitForAServerThatHangs)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"Before"_s});
    h.launch();
    ASSERT_TRUE(h.settle());

    h.localReminder({.title = u"Made while the server hangs"_s});
    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::hanging());
    const auto askedAt = h.clock.monotonicNow();
    ASSERT_TRUE(h.interruptPass(
        [&] { return !h.server.journalFor(u"/reminders/upsert"_s).isEmpty(); }, SyncE2eHarness::Interruption::Quit));
    EXPECT_LE(h.clock.monotonicNow() - askedAt, 1min);

    h.launch();
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    EXPECT_TRUE(converged(h));
    EXPECT_EQ(h.serverItemsTitled(u"Made while the server hangs"_s).size(), 1);
}

// A push killed between two answers keeps the mapping of the first: when the phone then edits that
// item and drops this machine's ids of it on the way, the restart updates the reminder in place
// instead of uploading it again while pulling the phone's edit as a new one.
TEST(SyncE2e, AKillBetweenTwoAnswersOfAPushLeavesNoDouble)
{
    // The first start uploads all five in one push.
    SyncE2eHarness h;
    QStringList local;
    for (int i = 0; i < 5; ++i) {
        local << h.localReminder({.title = u"Mac %1"_s.arg(i)});
    }
    h.launch();
    QStringList answered;
    ASSERT_TRUE(h.interruptPass(
        [&] {
            answered.clear();
            for (const QString &id : std::as_const(local)) {
                if (const auto serverID = h.service->syncState().reminderMappingIndex().firstServerID(id)) {
                    answered << *serverID;
                }
            }
            return !answered.isEmpty();
        },
        SyncE2eHarness::Interruption::Kill));
    ASSERT_LT(answered.size(), 5) << "the kill fell in the middle of the push";

    // A service that keeps no source id the phone leaves out.
    h.model.setKeepSourceItemIdWhenOmitted(false);
    for (const QString &serverID : std::as_const(answered)) {
        h.phone->editReminder(serverID, [](QJsonObject &record) {
            record.remove(u"source_external_id"_s);
            record.insert(u"title"_s, record.value(u"title"_s).toString() + u" (phone)"_s);
        });
    }
    h.launch();
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    EXPECT_TRUE(converged(h));
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 5);
    EXPECT_EQ(h.localReminders().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const QString title = u"Mac %1"_s.arg(i);
        EXPECT_EQ(h.serverItemsTitled(title).size() + h.serverItemsTitled(title + u" (phone)"_s).size(), 1)
            << title.toStdString();
    }
}

} // namespace
// A quit while the answer to an upload is on its way waits for it and records it: when the phone
// then edits every item and drops this machine's ids of them on the way, the restart updates the
// reminders in place, the one whose answer came during the quit included.
TEST(SyncE2e, AQuitRecordsTheAnswerOfTheUploadInFlight)
{
    SyncE2eHarness h;
    for (int i = 0; i < 5; ++i) {
        h.localReminder({.title = u"Mac %1"_s.arg(i)});
    }
    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::delayed(2s), -1);
    h.launch();
    ASSERT_TRUE(h.interruptPass(
        [&] { return h.server.journalFor(u"/reminders/upsert"_s).size() == 2; }, SyncE2eHarness::Interruption::Quit));
    h.server.clearFaults();
    const auto uploaded = h.model.liveItems(h.userId);
    ASSERT_GE(uploaded.size(), 2);
    ASSERT_LT(uploaded.size(), 5) << "the quit fell in the middle of the push";

    h.model.setKeepSourceItemIdWhenOmitted(false);
    for (const auto &item : uploaded) {
        h.phone->editReminder(item.value(u"local_id"_s).toString(), [](QJsonObject &record) {
            record.remove(u"source_external_id"_s);
            record.insert(u"title"_s, record.value(u"title"_s).toString() + u" (phone)"_s);
        });
    }
    h.launch();
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    EXPECT_TRUE(converged(h));
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 5);
    EXPECT_EQ(h.localReminders().size(), 5u);
}

// A list made here whose create is carried out but whose answer is lost: the retry finds the list
// the lost request made, in a pull of what changed since, and takes it instead of making another.
TEST(SyncE2e, ALostAnswerToAListCreateMakesNoSecondList)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"At home"_s});
    h.launch();
    ASSERT_TRUE(h.settle());

    h.server.addFault(u"POST"_s, u"/lists/create"_s, CloudFault::dropped());
    h.localReminder({.title = u"At work"_s, .listId = h.localList(u"Work"_s)});
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    const auto creates = h.server.journalFor(u"/lists/create"_s);
    EXPECT_EQ(std::count_if(creates.cbegin(), creates.cend(),
                  [](const CloudJournalEntry &entry) { return entry.request.body.contains(R"("list_name":"Work")"); }),
        1);
    qsizetype work = 0;
    for (const auto &list : h.model.liveLists(h.userId)) {
        work += list.value(u"list_name"_s).toString() == u"Work"_s ? 1 : 0;
    }
    EXPECT_EQ(work, 1);
    EXPECT_TRUE(converged(h));
}

// A commit that failed may have written a reminder all the same, which shows up only once the
// pulled item went into a reminder of its own. Found then, it is a copy of that pulled item,
// never a new one: it goes up to the service as nothing. And a phone's item the same as a
// reminder another server item holds gets a reminder of its own: one reminder here never stands
// for two server items.
TEST(SyncE2e, AReminderOfAnInterruptedCommitFoundLateIsNoNewItem)
{
    SyncE2eHarness h;
    h.launch();
    ASSERT_TRUE(h.settle());
    const QString pulled = h.phone->createReminder({.title = u"Pulled"_s});
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    h.quit();
    // What the failed commit's mapping left in the journal, and the reminder it wrote after all.
    const QString interrupted = u"11111111-2222-4333-8444-555555555555"_s;
    QFile journal(h.settingsFilePath() + u".journal"_s);
    ASSERT_TRUE(journal.open(QIODevice::Append));
    journal.write(QJsonDocument(QJsonObject {{u"t"_s, true}, {u"s"_s, pulled}, {u"l"_s, interrupted}, {u"u"_s, false}})
                      .toJson(QJsonDocument::Compact)
        + '\n');
    journal.close();
    h.store.setIdGenerator([&interrupted] { return interrupted; });
    h.localReminder({.title = u"Pulled"_s});
    h.store.setIdGenerator({});

    h.launch();
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    EXPECT_EQ(h.serverItemsTitled(u"Pulled"_s).size(), 1);

    // The phone makes one more just like a reminder this machine holds for another item.
    h.localReminder({.title = u"Twice"_s});
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    h.phone->createReminder({.title = u"Twice"_s});
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    EXPECT_EQ(h.serverItemsTitled(u"Twice"_s).size(), 2);
    qsizetype twice = 0;
    for (const Reminder &reminder : h.localReminders()) {
        twice += reminder.title == u"Twice"_s ? 1 : 0;
        EXPECT_LE(h.service->syncState().reminderMappingIndex().serverIDs(reminder.id).size(), 1u)
            << reminder.title.toStdString();
    }
    EXPECT_EQ(twice, 2);
}

// The server stores a new reminder's upload, and the app is killed while its answer is on the
// way. While it is down, the phone edits the stored item (dropping this machine's source id on the
// way), then the reminder is edited here. The upload went on the disk as in doubt before it went
// out, so the restart finds the item by what it went up with and updates it in place: one item on
// each side, not a second upload beside the phone's edit.
TEST(SyncE2e, AKillBeforeTheAnswerToANewReminderLeavesNoDouble)
{
    SyncE2eHarness h;
    h.model.setKeepSourceItemIdWhenOmitted(false);
    h.localReminder({.title = u"Already here"_s});
    h.launch();
    ASSERT_TRUE(h.settle());

    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::hanging());
    const QString local = h.localReminder({.title = u"Made before the kill"_s});
    ASSERT_TRUE(h.interruptPass(
        [&] { return !h.serverItemsTitled(u"Made before the kill"_s).isEmpty(); }, SyncE2eHarness::Interruption::Kill));
    h.server.clearFaults();
    const QString stored = h.serverItemsTitled(u"Made before the kill"_s).first().value(u"local_id"_s).toString();
    h.phone->setTitle(stored, u"Renamed on the phone"_s);
    h.clock.advance(1min);
    h.editLocal(local, [](Reminder &reminder) { reminder.notes = u"Noted here"_s; });

    h.launch();
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    EXPECT_TRUE(h.logged(SyncText::logUnansweredUploadFoundPrefix + stored));
    EXPECT_TRUE(converged(h));
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 2);
    EXPECT_EQ(h.localReminders().size(), 2u);
    EXPECT_EQ(h.service->syncState().reminderMappingIndex().localID(stored), local);
    // The edit made here came last, and the last edit of a reminder wins whole.
    const auto item = h.phone->reminder(stored);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->value(u"notes"_s).toString(), u"Noted here"_s);
    EXPECT_EQ(item->value(u"title"_s).toString(), u"Made before the kill"_s);
}

// The same for a list: its create is carried out and the app killed before the answer comes.
// While it is down, the phone changes the list's colour and, knowing nothing of this machine's ids,
// sends it back without its source list id. The restart takes the server list for the local one,
// by the name it went up with, instead of bringing it down as another list and making a second.
TEST(SyncE2e, AKillBeforeTheAnswerToAListCreateLeavesNoSecondList)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"At home"_s});
    h.launch();
    ASSERT_TRUE(h.settle());

    h.server.addFault(u"POST"_s, u"/lists/create"_s, CloudFault::hanging());
    const QString work = h.localList(u"Work"_s);
    h.localReminder({.title = u"At work"_s, .listId = work});
    const auto workLists = [&h] {
        QStringList ids;
        for (const auto &list : h.model.liveLists(h.userId)) {
            if (list.value(u"list_name"_s).toString() == u"Work"_s) {
                ids.append(list.value(u"list_id"_s).toString());
            }
        }
        return ids;
    };
    ASSERT_TRUE(h.interruptPass([&] { return !workLists().isEmpty(); }, SyncE2eHarness::Interruption::Kill));
    h.server.clearFaults();
    const QString created = workLists().first();
    QJsonObject edited = *h.model.list(h.userId, created);
    edited.remove(u"source_list_id"_s);
    edited.remove(u"last_modified"_s);
    edited.insert(u"theme_color"_s, u"#FF3B30"_s);
    h.model.updateList(h.phone->actor(), edited);

    h.launch();
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    EXPECT_TRUE(converged(h));
    EXPECT_EQ(workLists(), QStringList {created});
    EXPECT_EQ(h.service->syncState().listMappingIndex().localID(created), work);
    EXPECT_EQ(h.localByTitle(u"At work"_s)->listId, work);
}

// An upload to a server item the server no longer has is sent again as a new item; that second
// request is in doubt too. Killed before its answer, with the phone editing what it made, the
// restart finds that item instead of making a third.
TEST(SyncE2e, AKillBeforeTheAnswerToAReCreateLeavesNoDouble)
{
    SyncE2eHarness h;
    h.model.setKeepSourceItemIdWhenOmitted(false);
    const QString local = h.localReminder({.title = u"Edited here"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    const QString first = h.serverItemsTitled(u"Edited here"_s).first().value(u"local_id"_s).toString();

    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::answer(404, R"({"error":"reminder not found"})"));
    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::hanging());
    h.editLocal(local, [](Reminder &reminder) { reminder.notes = u"Changed"_s; });
    ASSERT_TRUE(
        h.interruptPass([&] { return h.model.liveItems(h.userId).size() == 2; }, SyncE2eHarness::Interruption::Kill));
    h.server.clearFaults();
    QString again;
    for (const auto &item : h.model.liveItems(h.userId)) {
        if (item.value(u"local_id"_s).toString() != first) {
            again = item.value(u"local_id"_s).toString();
        }
    }
    // The item the 404 named is gone for good; the phone edits the one the re-create made.
    h.phone->deleteReminder(first);
    h.phone->setTitle(again, u"Edited on the phone"_s);

    h.launch();
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    EXPECT_TRUE(h.logged(SyncText::logUnansweredUploadFoundPrefix + again));
    EXPECT_TRUE(converged(h));
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 1);
    EXPECT_EQ(h.localReminders().size(), 1u);
}

// An upload of an edit made here, cut off by a kill before the service carried it out, can still
// land there after the phone's later edits, which the app pulled and wrote here in the meantime:
// the service then holds this machine's older version. The reminder here holds just what a pull
// wrote, nothing changed here since, and it goes up over that upload: both sides end with the
// phone's last edit. What a pull wrote is no reason to send a reminder over another device's
// edit, though: one from a phone whose clock is behind stays on the service.
TEST(SyncE2e, AnUploadLandingAfterTheKillGivesWayToThePhonesLaterEdit)
{
    SyncE2eHarness h;
    const QString local = h.localReminder({.title = u"Draft"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    const QJsonObject synced = h.serverItemsTitled(u"Draft"_s).first();
    const QString serverID = synced.value(u"local_id"_s).toString();
    const SyncActor mac {h.userId, synced.value(u"last_modified_by_device_id"_s).toString(), u"mqv"_s};

    CloudFault unanswered = CloudFault::answer(503);
    unanswered.hang = true;
    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, unanswered);
    const qsizetype uploadsBefore = h.server.journalFor(u"/reminders/upsert"_s).size();
    h.editLocal(local, [](Reminder &reminder) { reminder.title = u"Edited here"_s; });
    ASSERT_TRUE(h.interruptPass([&] { return h.server.journalFor(u"/reminders/upsert"_s).size() > uploadsBefore; },
        SyncE2eHarness::Interruption::Kill));
    const QJsonObject upload = h.server.journalFor(u"/reminders/upsert"_s).constLast().request.jsonBody();
    ASSERT_EQ(upload.value(u"title"_s).toString(), u"Edited here"_s);

    h.phone->setTitle(serverID, u"Edited on the phone"_s);
    h.launch();
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    h.phone->setTitle(serverID, u"Edited on the phone again"_s);
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    ASSERT_TRUE(h.localByTitle(u"Edited on the phone again"_s));

    h.model.upsertReminder(mac, upload);
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    EXPECT_TRUE(converged(h)) << h.traceOf(serverID).toStdString();
    EXPECT_TRUE(h.localByTitle(u"Edited on the phone again"_s));
    EXPECT_EQ(h.serverItemsTitled(u"Edited on the phone again"_s).size(), 1);

    h.phone->setTitle(serverID, u"Edited on the phone a third time"_s);
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    ASSERT_TRUE(h.localByTitle(u"Edited on the phone a third time"_s));
    h.phone->setClockSkew(-1min);
    h.phone->setTitle(serverID, u"Edited on a phone behind"_s);
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    EXPECT_EQ(h.serverItemsTitled(u"Edited on a phone behind"_s).size(), 1) << h.traceOf(serverID).toStdString();
}

} // namespace quorvin::test

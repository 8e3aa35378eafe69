#include "matching/CloudUploadsInDoubt.h"
#include "platform/core/DiagnosticSink.h"
#include "platform/defaults/FileUserDefaults.h"
#include "platform/defaults/InMemoryUserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace quorvin::test {
namespace {

struct NullSink : DiagnosticSink {
    void appendLog(const QString & /*message*/) override { }
};

const QString createdAt = u"2026-03-01T08:00:00.000Z"_s;

CloudUploadsInDoubt::ReminderUpload upload(const QString &title, const QString &when = createdAt)
{
    return {
        when, u"source-"_s + title, title, std::nullopt, std::nullopt, std::nullopt, {DigestText(title), {}, {}}, {}};
}

ReminderPayload item(const QString &serverID, const QString &title, const QString &when = createdAt)
{
    ReminderPayload payload;
    payload.local_id = serverID;
    payload.title = title;
    payload.created_at = when;
    return payload;
}

bool always(const QString & /*id*/)
{
    return true;
}

// Each upload is on the disk when it is noted, and a start reads back what was not answered; an
// answer not yet written through is told by the mapping made for it.
TEST(CloudUploadsInDoubt, WhatWentOutBeforeAKillIsReadBack)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(u"settings.json"_s);
    NullSink log;
    // What the lost one went up as, read back whole: a rename of its list since is no change of it.
    auto sent = item(u"lost"_s, u"Lost"_s);
    sent.list_id = u"work"_s;
    sent.list_name = u"Work"_s;
    sent.fingerprint = u"fingerprint with Work"_s;
    sent = sent.withContentHash();
    auto renamed = sent;
    renamed.list_name = u"Office"_s;
    renamed.fingerprint = u"fingerprint with Office"_s;
    renamed = renamed.withContentHash();
    {
        FileUserDefaults defaults(settings);
        CloudUploadsInDoubt doubts(defaults, log);
        ASSERT_TRUE(doubts.noteReminderUpload(u"answered"_s, upload(u"Answered"_s)));
        auto lost = upload(u"Lost"_s);
        lost.content = HeldContent::of(sent);
        ASSERT_TRUE(doubts.noteReminderUpload(u"lost"_s, lost));
        ASSERT_TRUE(doubts.noteListCreate(u"list"_s, {u"Work"_s, u"apple_reminders"_s, u"list"_s}));
        doubts.forgetReminderUpload(u"answered"_s);
        ASSERT_TRUE(doubts.noteReminderUpload(u"mapped"_s, upload(u"Mapped"_s)));
        doubts.forgetReminderUpload(u"mapped"_s);
    }
    FileUserDefaults defaults(settings);
    CloudUploadsInDoubt doubts(defaults, log);
    EXPECT_EQ(doubts.reminderUploads().size(), 2);
    EXPECT_TRUE(doubts.reminderUploads().contains(u"lost"_s));
    EXPECT_EQ(doubts.reminderUploads().value(u"lost"_s).title, u"Lost"_s);
    EXPECT_TRUE(doubts.reminderUploads().value(u"lost"_s).content.isHeldBy(renamed));
    EXPECT_EQ(doubts.listCreates().value(u"list"_s).name, u"Work"_s);

    CloudIDMappingIndex reminders;
    reminders.set(u"srv-mapped"_s, u"mapped"_s, false);
    doubts.settle({}, reminders, {}, always, always);
    EXPECT_FALSE(doubts.reminderUploads().contains(u"mapped"_s));
    EXPECT_TRUE(doubts.reminderUploads().contains(u"lost"_s)) << "not in the pull: it waits";

    doubts.clear();
    EXPECT_TRUE(CloudUploadsInDoubt(defaults, log).isEmpty());
}

// A reminder is found by its source id, else by its creation date, which another device's edit
// keeps; reminders that share the date are told apart by the fields as sent. Never a mapped item,
// never one that fits two entries.
TEST(CloudUploadsInDoubt, FindsOnlyAnUnmappedItemThatFitsOneUpload)
{
    InMemoryUserDefaults defaults;
    NullSink log;
    CloudUploadsInDoubt doubts(defaults, log);
    ASSERT_TRUE(doubts.noteReminderUpload(u"edited"_s, upload(u"Edited"_s, u"2026-03-01T09:00:00Z"_s)));
    ASSERT_TRUE(doubts.noteReminderUpload(u"twin-a"_s, upload(u"Twin A"_s)));
    ASSERT_TRUE(doubts.noteReminderUpload(u"twin-b"_s, upload(u"Twin B"_s)));
    ASSERT_TRUE(doubts.noteReminderUpload(u"untold"_s, upload(u"Untold"_s, u"2026-03-01T10:00:00Z"_s)));

    SyncResponseEnvelope pulled;
    // Renamed elsewhere, its source id dropped, its date written another way.
    pulled.items.append(item(u"srv-edited"_s, u"Edited elsewhere"_s, u"2026-03-01T09:00:00.000Z"_s));
    pulled.items.append(item(u"srv-twin-a"_s, u"Twin A"_s));
    pulled.items.append(item(u"srv-twin-b"_s, u"Twin B"_s));
    pulled.items.append(item(u"srv-mapped"_s, u"Twin B"_s));
    // Two items of that date, neither as sent: no way to tell which.
    pulled.items.append(item(u"srv-untold-1"_s, u"One"_s, u"2026-03-01T10:00:00Z"_s));
    pulled.items.append(item(u"srv-untold-2"_s, u"Two"_s, u"2026-03-01T10:00:00Z"_s));
    CloudIDMappingIndex reminders;
    reminders.set(u"srv-mapped"_s, u"elsewhere"_s, false);

    const auto found = doubts.settle(pulled, reminders, {}, always, always);
    EXPECT_EQ(found.reminders.value(u"edited"_s), u"srv-edited"_s);
    EXPECT_EQ(found.reminders.value(u"twin-a"_s), u"srv-twin-a"_s);
    EXPECT_EQ(found.reminders.value(u"twin-b"_s), u"srv-twin-b"_s);
    EXPECT_FALSE(found.reminders.contains(u"untold"_s));
    EXPECT_EQ(found.contents.value(u"edited"_s).contentHash, DigestText(u"Edited"_s));
    EXPECT_EQ(doubts.reminderUploads().keys(), QStringList {u"untold"_s});
}

// A list is found by the source list id it went up with, or by its name where the server keeps
// none; once found it is done with.
TEST(CloudUploadsInDoubt, FindsAListBySourceListIdOrName)
{
    InMemoryUserDefaults defaults;
    NullSink log;
    CloudUploadsInDoubt doubts(defaults, log);
    ASSERT_TRUE(doubts.noteListCreate(u"work"_s, {u"Work"_s, u"apple_reminders"_s, u"work"_s}));
    ASSERT_TRUE(doubts.noteListCreate(u"home"_s, {u"Home"_s, u"apple_reminders"_s, u"home"_s}));

    SyncResponseEnvelope pulled;
    ReminderListDirectoryPayload renamed;
    renamed.list_id = u"srv-work"_s;
    renamed.list_name = u"Work, renamed elsewhere"_s;
    renamed.source_list_id = u"work"_s;
    ReminderListDirectoryPayload byName;
    byName.list_id = u"srv-home"_s;
    byName.list_name = u"Home"_s;
    pulled.lists = {renamed, byName};

    const auto found = doubts.settle(pulled, {}, {}, always, always);
    EXPECT_EQ(found.lists.value(u"work"_s), u"srv-work"_s);
    EXPECT_EQ(found.lists.value(u"home"_s), u"srv-home"_s);
    EXPECT_TRUE(doubts.isEmpty());
}

} // namespace
} // namespace quorvin::test

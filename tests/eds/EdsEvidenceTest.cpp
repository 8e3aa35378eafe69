#include "EdsMachine.h"
#include "EdsTestSession.h"

#include "activity/ActivityLog.h"
#include "platform/reminderstore/eds/EdsReminderStore.h"
#include "support/cloudserver/SyncModel.h"
#include "sync/Strings.h"

using namespace quorvin;
using namespace quorvin::test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString todo(const QString &uid, const QString &summary)
{
    return u"BEGIN:VTODO\r\nUID:%1\r\nSUMMARY:%2\r\nEND:VTODO\r\n"_s.arg(uid, summary);
}

} // namespace

// The task database stamps each list's revision with its own clock. Set back, by a minute or by
// hours, while the app runs and while it is closed, the clock makes every later revision sort
// before the ones the app saw: that is no list that lost writes. Another app's deletions and its
// edit after each step go up.
TEST(EdsEvidence, AClockSetBackTakesNoListForOneThatLostWrites)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    if (const auto reason = EdsTestSession::fakeDatabaseClock()) {
        GTEST_SKIP() << *reason;
    }
    Machine m;
    const auto listId = u"quorvin-test-chores"_s;
    EdsTestSession::peer({u"list-create"_s, listId, u"Chores"_s});
    const QStringList titles {u"Take out the bins"_s, u"Water the plants"_s, u"Fix the tap"_s, u"Sweep the porch"_s};
    for (int i = 0; i < titles.size(); ++i) {
        EdsTestSession::otherApp({u"put"_s, listId, todo(u"chore-%1"_s.arg(i), titles[i])});
    }
    auto store = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*store);
    ASSERT_TRUE(m.settle([&] { return m.phone.reminders().size() == titles.size(); })) << m.trail();
    m.settleRounds(2);
    const auto onPhone = [&](const QString &title) { return !m.phone.findByTitle(title).isEmpty(); };

    EdsTestSession::stepDatabaseClock(u"-90s"_s);
    EdsTestSession::otherApp({u"remove"_s, listId, u"chore-0"_s});
    ASSERT_TRUE(m.settle([&] { return !onPhone(titles[0]); })) << m.trail();
    EdsTestSession::peer({u"edit"_s, listId, u"chore-1"_s, u"Water the plants twice"_s});
    ASSERT_TRUE(m.settle([&] { return onPhone(u"Water the plants twice"_s); })) << m.trail();

    m.quit();
    EdsTestSession::stepDatabaseClock(u"-8h"_s);
    EdsTestSession::otherApp({u"remove"_s, listId, u"chore-2"_s});
    store = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*store);
    ASSERT_TRUE(m.settle([&] { return !onPhone(titles[2]); })) << m.trail();
    EdsTestSession::otherApp({u"remove"_s, listId, u"chore-3"_s});
    ASSERT_TRUE(m.settle([&] { return !onPhone(titles[3]); })) << m.trail();
    m.settleRounds(2);
    EXPECT_EQ(m.localTitles(*store).join(u", "_s), u"Water the plants twice"_s);
    EXPECT_EQ(EdsTestSession::peer({u"uids"_s, listId}), u"chore-1\n"_s);
    EXPECT_EQ(m.phone.reminders().size(), 1);
    m.quit();
}

// An online account removed from this computer takes its task lists out of the database: that is
// no deletion of the user's. The list and its reminders stay on the service, while the app runs and
// when it was closed; the phone's changes wait. When the account is added again, its list joins
// its service copy, under the same id or a new one, without doubles, and what the phone changed
// or deleted meanwhile comes down.
TEST(EdsEvidence, AListThatLeavesWithItsAccountStaysOnTheServiceAndJoinsItWhenBack)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto account = u"quorvin-test-account"_s;
    const auto listId = u"quorvin-test-work"_s;
    // The registry keeps the lists of an account it removed: the same account added again brings
    // them back by themselves.
    const auto addAccount = [&](const QString &id, const QString &list) {
        EdsTestSession::peer({u"account-create"_s, id, u"work@example.org"_s});
        if (!EdsTestSession::peer({u"lists"_s}).contains(list)) {
            EdsTestSession::peer({u"list-create"_s, list, u"Work"_s, id});
        }
    };
    addAccount(account, listId);
    EdsTestSession::otherApp({u"put"_s, listId, todo(u"work-report"_s, u"Write the report"_s)});
    EdsTestSession::otherApp({u"put"_s, listId, todo(u"work-call"_s, u"Call the client"_s)});
    EdsTestSession::otherApp({u"put"_s, listId, todo(u"work-old"_s, u"Archive the old files"_s)});
    // The lists settle soon, so that nothing but the account tells the list was not removed.
    const auto open = [&] {
        auto opened = std::make_unique<EdsReminderStore>(m.clock);
        opened->setListsSettleTimes(500ms, 100ms);
        m.launch(*opened);
        EXPECT_TRUE(m.settle([&] { return opened->listsSettled(); }));
        return opened;
    };
    auto store = open();
    ASSERT_TRUE(m.settle([&] { return m.phone.reminders().size() == 3; })) << m.trail();
    m.settleRounds(2);
    const auto report = m.phone.findByTitle(u"Write the report"_s);
    const auto old = m.phone.findByTitle(u"Archive the old files"_s);
    const auto lists = m.phone.lists().size();
    // Nothing deleted on the service but what the phone deleted.
    QStringList deletedByPhone;
    const auto kept = [&] {
        return syncModel(m.server).deletedItemIds(m.userId) == deletedByPhone
            && m.phone.reminders().size() == 3 - deletedByPhone.size() && m.phone.lists().size() == lists;
    };

    EdsTestSession::peer({u"account-remove"_s, account});
    ASSERT_TRUE(m.settle([&] { return !store->list(listId); }));
    m.settleRounds(3);
    EXPECT_TRUE(kept()) << m.trail();
    const auto &activity = m.service->activityLog().activityLogs();
    EXPECT_TRUE(std::any_of(activity.begin(), activity.end(),
        [](const ActivityLogLine &line) { return line.summary == SyncText::activityListAwayWithAccount; }));
    m.phone.setTitle(report, u"Write the final report"_s);
    m.phone.deleteReminder(old);
    deletedByPhone << old;
    m.settleRounds(2);

    addAccount(account, listId);
    ASSERT_TRUE(m.settle([&] { return m.localTitles(*store).contains(u"Write the final report"_s); })) << m.trail();
    m.settleRounds(2);
    EXPECT_TRUE(kept()) << m.trail();
    EXPECT_EQ(m.localTitles(*store).join(u", "_s), u"Call the client, Write the final report"_s);
    EXPECT_EQ(EdsTestSession::peer({u"uids"_s, listId}), u"work-call\nwork-report\n"_s);

    // Removed while the app is closed, then added again as an online account comes back: the
    // account and its list under other ids, its tasks under their own UIDs.
    m.quit();
    EdsTestSession::peer({u"account-remove"_s, account});
    store = open();
    m.settleRounds(3);
    EXPECT_TRUE(kept()) << m.trail();
    const auto again = u"quorvin-test-work-again"_s;
    addAccount(u"quorvin-test-account-again"_s, again);
    EdsTestSession::otherApp({u"put"_s, again, todo(u"work-report"_s, u"Write the final report"_s)});
    EdsTestSession::otherApp({u"put"_s, again, todo(u"work-call"_s, u"Call the client"_s)});
    ASSERT_TRUE(m.settle([&] { return m.localTitles(*store).size() == 2; })) << m.trail();
    m.settleRounds(3);
    EXPECT_TRUE(kept()) << m.trail();
    EXPECT_EQ(m.localTitles(*store).join(u", "_s), u"Call the client, Write the final report"_s);
    m.quit();
}

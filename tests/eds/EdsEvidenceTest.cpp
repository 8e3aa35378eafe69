#include "EdsMachine.h"
#include "EdsTestSession.h"

#include "platform/reminderstore/eds/EdsReminderStore.h"

using namespace quorvin;
using namespace quorvin::test;
using namespace Qt::Literals::StringLiterals;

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
    EXPECT_EQ(m.localTitles(*store), QStringList {u"Water the plants twice"_s});
    EXPECT_EQ(EdsTestSession::peer({u"uids"_s, listId}), u"chore-1\n"_s);
    EXPECT_EQ(m.phone.reminders().size(), 1);
    m.quit();
}

#include "sync/BackOffCall.h"
#include "platform/concurrency/ManualClock.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace quorvin::test {

// A call armed over one still waiting replaces it: the older call never comes, so it cannot end
// the newer one's wait early; the pauses double; and a call still armed when its owner goes
// never comes either.
TEST(BackOffCall, ArmingAgainOrGoingAwayCancelsTheCallWaiting)
{
    ManualClock clock;
    QStringList made;
    {
        BackOffCall call(clock, u"test back-off"_s);
        EXPECT_EQ(call.arm([&] { made << u"first"_s; }), 5s);
        clock.advance(2s);
        EXPECT_EQ(call.arm([&] { made << u"second"_s; }), 10s);

        clock.advance(9s);
        EXPECT_TRUE(made.isEmpty());
        EXPECT_TRUE(call.isArmed());
        clock.advance(1s);
        EXPECT_EQ(made, QStringList {u"second"_s});
        EXPECT_FALSE(call.isArmed());

        call.reset();
        EXPECT_EQ(call.arm([&] { made << u"gone"_s; }), 5s);
    }
    clock.advance(1min);
    EXPECT_EQ(made, QStringList {u"second"_s});
    EXPECT_EQ(clock.pendingSleepers(), 0);
}

} // namespace quorvin::test

/*
 * Runs one call after a pause that doubles on each arming, capped at the longest pause. Each
 * arming makes a fresh cancel source whose token the sleeping task watches. Rearming, cancel and
 * the destructor all cancel it, so at most one call waits.
 */
#include "sync/BackOffCall.h"

#include "platform/concurrency/Clock.h"
#include "platform/concurrency/Spawn.h"

#include <algorithm>

namespace quorvin {

namespace {
// The token's state outlives the owner that `then` uses, so it is looked at first.
QCoro::Task<void> runAfter(Clock &clock, std::chrono::milliseconds delay, CancelToken token, std::function<void()> then)
{
    try {
        co_await clock.sleep(delay, token);
    } catch (const CancelledError &) {
        co_return;
    }
    // Also catches a cancel that comes after the sleep ended without throwing.
    if (!token.isCancelled()) {
        then();
    }
}
} // namespace

BackOffCall::BackOffCall(Clock &clock, QString taskName)
    : m_clock(clock)
    , m_taskName(std::move(taskName))
{
}

BackOffCall::~BackOffCall()
{
    cancel();
}

std::chrono::milliseconds BackOffCall::arm(std::function<void()> call)
{
    cancel();
    // Waits the current pause and stores the doubled one, capped: 160 s waits now, and the next
    // arming waits 300 s rather than 320 s.
    const auto pause = std::exchange(m_pause, std::min(m_pause * 2, longestPause));
    m_armed = std::make_unique<CancelSource>();
    spawn(runAfter(m_clock, pause, m_armed->token(),
              [this, call = std::move(call)] {
                  // Cleared before the call, so the call can arm again without cancelling itself.
                  m_armed.reset();
                  call();
              }),
        m_taskName);
    return pause;
}

void BackOffCall::cancel()
{
    if (m_armed) {
        m_armed->cancel();
        m_armed.reset();
    }
}

} // namespace quorvin

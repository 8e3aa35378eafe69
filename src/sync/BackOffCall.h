#pragma once

#include "platform/concurrency/CancelToken.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvin {

class Clock;

// A call made once a pause has passed: 5 s the first time, twice as long each further time it
// is armed, at most 5 minutes, until reset. Arming it again cancels the call armed before, and so
// does destroying it: no call outlives its owner.
class BackOffCall {
public:
    static constexpr std::chrono::milliseconds firstPause = std::chrono::seconds(5);
    static constexpr std::chrono::milliseconds longestPause = std::chrono::minutes(5);

    // `taskName` names the sleeping task in the line that reports an error it let escape.
    BackOffCall(Clock &clock, QString taskName);
    ~BackOffCall();
    BackOffCall(const BackOffCall &) = delete;
    BackOffCall &operator=(const BackOffCall &) = delete;

    // Makes `call` after the current pause and doubles the pause for the next time. Returns the
    // pause waited.
    std::chrono::milliseconds arm(std::function<void()> call);
    void cancel();
    // The next arming waits the first pause again; a call armed stays armed.
    void reset() { m_pause = firstPause; }
    bool isArmed() const { return m_armed != nullptr; }

private:
    Clock &m_clock;
    QString m_taskName;
    std::chrono::milliseconds m_pause = firstPause;
    std::unique_ptr<CancelSource> m_armed;
};

} // namespace quorvin

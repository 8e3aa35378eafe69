#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtGlobal>

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace quorvin::bench {

// The worst lateness of a 10 ms timer on the main thread while it runs: how long the window would
// have stood still. On a virtual machine whose idle cores the host wakes late (a loop that only
// sleeps 10 ms at a time is seen tens of milliseconds late there), that lateness also holds the
// host's delay; the longest stretch the loop worked without polling again (the longest turn of
// the loop) is the app's own part of it.
class StallMeter {
public:
    static constexpr qint64 tickMs = 10;

    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(int(tickMs));
        // QUORVIN_BENCH_STALLS=<ms> prints every stall at least that long as a window on the
        // monotonic clock, to be matched with a profile recorded on that clock
        // (perf record -k CLOCK_MONOTONIC).
        const int shown = qEnvironmentVariableIntValue("QUORVIN_BENCH_STALLS");
        m_shown = shown;
        QObject::connect(&m_timer, &QTimer::timeout, [this, shown] {
            const qint64 now = m_clock.elapsed();
            const qint64 late = now - m_last - tickMs;
            if (shown > 0 && late >= shown) {
                timespec at {};
                clock_gettime(CLOCK_MONOTONIC, &at);
                const double end = double(at.tv_sec) + double(at.tv_nsec) / 1e9;
                std::printf("stall %lld ms: %.6f - %.6f\n", static_cast<long long>(late),
                    end - double(now - m_last) / 1000, end);
            }
            m_worst = std::max(m_worst, late);
            m_over50 += late > 50 ? 1 : 0;
            m_last = now;
            // The main thread's own time between the ticks: on a busy machine the wall lateness
            // also holds the time other processes had the core.
            const qint64 cpu = threadCpuMs();
            m_worstCpu = std::max(m_worstCpu, cpu - m_lastCpu);
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_lastCpu = threadCpuMs();
        // The main thread's loop is glib's default context: every turn of it polls once, with a
        // time-out of zero when work is ready. The time from one poll's return to the next poll is
        // what one turn did without the loop seeing its timers or input.
        s_meter = this;
        m_context = g_main_context_default();
        m_realPoll = g_main_context_get_poll_func(m_context);
        g_main_context_set_poll_func(m_context, &StallMeter::timedPoll);
        m_timer.start();
    }
    ~StallMeter()
    {
        g_main_context_set_poll_func(m_context, m_realPoll);
        s_meter = nullptr;
    }
    StallMeter(const StallMeter &) = delete;
    StallMeter &operator=(const StallMeter &) = delete;
    qint64 worstBusyMs() const { return m_worstBusy; }
    // With QUORVIN_BENCH_STALLS set, prints `what` with the time on the monotonic clock, to find
    // a case in a profile.
    void mark(const char *what) const
    {
        if (m_shown > 0) {
            timespec at {};
            clock_gettime(CLOCK_MONOTONIC, &at);
            std::printf("%s: %.6f\n", what, double(at.tv_sec) + double(at.tv_nsec) / 1e9);
        }
    }
    qint64 worstMs() const { return m_worst; }
    qint64 worstCpuMs() const { return m_worstCpu; }
    int over50() const { return m_over50; }

private:
    static qint64 threadCpuMs()
    {
        timespec at {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
        return qint64(at.tv_sec) * 1000 + at.tv_nsec / 1000000;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    int m_over50 = 0;
    qint64 m_lastCpu = 0;
    qint64 m_worstCpu = 0;
    static gint timedPoll(GPollFD *fds, guint count, gint timeout)
    {
        StallMeter *meter = s_meter;
        if (meter && meter->m_returnedAt >= 0) {
            const qint64 busy = meter->m_clock.elapsed() - meter->m_returnedAt;
            meter->m_worstBusy = std::max(meter->m_worstBusy, busy);
            if (meter->m_shown > 0 && busy >= meter->m_shown) {
                timespec at {};
                clock_gettime(CLOCK_MONOTONIC, &at);
                const double end = double(at.tv_sec) + double(at.tv_nsec) / 1e9;
                std::printf(
                    "busy %lld ms: %.6f - %.6f\n", static_cast<long long>(busy), end - double(busy) / 1000, end);
            }
        }
        const gint result = meter ? meter->m_realPoll(fds, count, timeout) : g_poll(fds, count, timeout);
        if (meter) {
            meter->m_returnedAt = meter->m_clock.elapsed();
        }
        return result;
    }

    static inline StallMeter *s_meter = nullptr;
    GMainContext *m_context = nullptr;
    GPollFunc m_realPoll = nullptr;
    int m_shown = 0;
    qint64 m_returnedAt = -1;
    qint64 m_worstBusy = 0;
};

} // namespace quorvin::bench

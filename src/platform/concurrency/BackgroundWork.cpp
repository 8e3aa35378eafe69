#include "platform/concurrency/BackgroundWork.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace quorvin {

namespace {

// Low enough for the main thread to take the core back at once, not so low that a busy machine
// starves the sync: a niced thread still gets its share.
constexpr int backgroundNiceness = 10;

// The application's own workers, never Qt's global pool: the raster engine splits large fills and
// image conversions over that one and waits for them in the middle of a paint. With one core it
// has a single thread, and a paint waited there for whatever the sync had handed over, a whole
// store's decoding included.
class Workers {
public:
    Workers() { m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount())); }
    ~Workers()
    {
        m_pool.waitForDone();
        s_gone = true;
    }
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    // Work handed over while the program exits, once the workers are gone, runs in place.
    static void start(std::function<void()> work)
    {
        static Workers workers;
        if (s_gone) {
            work();
            return;
        }
        workers.m_pool.start(std::move(work));
    }

private:
    QThreadPool m_pool;
    static inline std::atomic<bool> s_gone = false;
};

} // namespace

void lowerCurrentThreadPriority()
{
#if defined(__linux__)
    // On Linux the niceness belongs to the thread named, not to the whole process. Pool threads
    // live on, so each is lowered once.
    thread_local bool lowered = false;
    if (!lowered) {
        lowered = true;
        const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
        ::setpriority(PRIO_PROCESS, thread, std::max(backgroundNiceness, ::getpriority(PRIO_PROCESS, thread)));
    }
#endif
}

void startInBackground(std::function<void()> work)
{
    Workers::start([work = std::move(work)] {
        lowerCurrentThreadPriority();
        work();
    });
}

} // namespace quorvin

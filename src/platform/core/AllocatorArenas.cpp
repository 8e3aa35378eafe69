#include "platform/core/AllocatorArenas.h"

#if defined(QUORVIN_WITH_JEMALLOC)
#include <jemalloc/jemalloc.h>

#include <cstdint>
#include <string>

// Read by jemalloc when it starts. One arena for every thread: what a worker frees (a decoded
// answer, a folded table) is then reused by the main thread's next tables instead of standing idle
// in an arena of its own, which at 10,000 reminders raised the peak by 3-5 MB. Freed pages go back
// at once rather than after the default ten seconds, as a large pass frees tables and builds the
// next ones within that time. Blocks of 256 KiB and more get an arena of their own that gives their
// pages back as soon as they are freed.
extern "C" {
const char *malloc_conf = "narenas:1,dirty_decay_ms:0,muzzy_decay_ms:0,oversize_threshold:262144";
}
#elif __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quorvin {

void limitAllocatorArenas()
{
#if !defined(QUORVIN_WITH_JEMALLOC)
#if defined(M_ARENA_MAX)
    mallopt(M_ARENA_MAX, 2);
#endif
#if defined(M_MMAP_THRESHOLD)
    // Mapped on their own at a fixed size from on: the C library would otherwise raise that size
    // to the largest block freed so far and keep such blocks in its heap.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
#endif
}

void returnFreedMemory()
{
#if defined(QUORVIN_WITH_JEMALLOC)
    const std::string purgeAll = "arena." + std::to_string(MALLCTL_ARENAS_ALL) + ".purge";
    mallctl(purgeAll.c_str(), nullptr, nullptr, nullptr, 0);
#elif defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the C library's heap holds nothing of ours, and trimming it from two
    // threads at once before it was ever set up crashes.
    malloc_trim(0);
#endif
}

std::size_t heapInUseBytes()
{
#if defined(QUORVIN_WITH_JEMALLOC)
    // The statistics are a snapshot taken when the epoch is advanced.
    std::uint64_t epoch = 1;
    std::size_t length = sizeof(epoch);
    mallctl("epoch", &epoch, &length, &epoch, length);
    std::size_t allocated = 0;
    length = sizeof(allocated);
    return mallctl("stats.allocated", &allocated, &length, nullptr, 0) == 0 ? allocated : 0;
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

void releaseWholePages(char *begin, std::size_t length)
{
#if __has_include(<sys/mman.h>) && defined(MADV_DONTNEED)
    static const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    char *const end = begin + length;
    char *const first = begin + (pageSize - reinterpret_cast<std::uintptr_t>(begin) % pageSize) % pageSize;
    char *const last = end - reinterpret_cast<std::uintptr_t>(end) % pageSize;
    if (first < last) {
        // Not MADV_FREE: that leaves the pages resident until the system runs short.
        madvise(first, static_cast<std::size_t>(last - first), MADV_DONTNEED);
    }
#else
    (void)begin;
    (void)length;
#endif
}

} // namespace quorvin

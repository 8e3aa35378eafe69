#include "platform/core/AllocatorArenas.h"

#if defined(QUORVIN_WITH_JEMALLOC)
#include <jemalloc/jemalloc.h>

#include <cstdint>
#include <string>

// Read by jemalloc when it starts. Blocks of 256 KiB and more get an arena of their own that gives
// their pages back as soon as they are freed.
extern "C" {
const char *malloc_conf = "narenas:2,oversize_threshold:262144";
}
#elif __has_include(<malloc.h>)
#include <malloc.h>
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
#elif defined(__GLIBC__)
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

} // namespace quorvin

#include "platform/core/AllocatorArenas.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace quorvin;

namespace {

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

} // namespace

// The tables of a pass over a large store are big blocks: freed, their pages must leave the
// process at once rather than wait in the heap beside the next pass's tables.
TEST(AllocatorArenas, LargeBlocksLeaveTheProcessAsSoonAsTheyAreFreed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer holds freed blocks back to catch their use";
#endif
    limitAllocatorArenas();
    constexpr std::size_t blockSize = 1 << 20;
    constexpr int blockCount = 64;
    const std::size_t heapBefore = heapInUseBytes();
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < blockCount; ++i) {
        blocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
        std::memset(blocks.back().get(), i, blockSize);
    }
    const std::size_t held = residentBytes();
    EXPECT_GE(heapInUseBytes(), blockCount * blockSize);

    blocks.clear();
    EXPECT_LT(residentBytes() + blockCount * blockSize * 3 / 4, held);
    EXPECT_LT(heapInUseBytes(), heapBefore + blockSize);
}

#pragma once

#include <cstddef>

namespace quorvin {

// The program allocates with jemalloc where it is built with it (every build but the sanitizers').
// The sync builds its tables of every reminder on the main thread and frees them on a worker, so
// that the window does not wait for the frees. With the C library's allocator each of those frees
// took the main heap's lock: the worker, at its lowered priority, was preempted holding it and the
// main thread waited for whole time slices, and the main thread's next large allocation gathered
// all the small blocks freed in between in one go. At 50,000 reminders the window stood still for
// 100-240 ms at a time. jemalloc takes another thread's blocks back through the freeing thread's
// own cache, in batches, and gathers nothing later.
//
// Called first thing in main(), before any thread starts; with jemalloc its settings are read
// before main(), from this function's own source file, which the call links into the program.
// Two arenas keep the threads from contending much and the peak close to what is live: with one
// per thread, each keeping the high mark of what was built in it, a first sync of 10,000
// reminders held some 40 MB more than it used. Large blocks (an answer's text, a file's bytes, a
// table of every reminder) go back to the system as soon as they are freed, where the pass's next
// large tables would otherwise be built beside them.
void limitAllocatorArenas();

// Gives the pages of freed memory inside the heaps back to the system. It walks the heaps under
// their locks: on a worker, between passes.
void returnFreedMemory();

// What the program's live allocations hold, in bytes, for measuring.
std::size_t heapInUseBytes();

// Gives the pages that lie wholly inside [begin, begin + length) back to the system while the block
// that holds them stays allocated; the bytes there read as zeros afterwards. For a large block read
// once from front to back, whose pages behind the reader need not stay resident until it is freed.
void releaseWholePages(char *begin, std::size_t length);

} // namespace quorvin

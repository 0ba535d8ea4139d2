#pragma once

// Watches the calling thread for heap use and mutex locks. This test executable replaces the
// global operator new and delete, the C heap functions (malloc, calloc, realloc, free,
// posix_memalign, aligned_alloc, memalign) and wraps pthread_mutex_lock (AllocationGuard.cpp);
// while a ScopedAudioThreadWatch is alive on a thread, every allocation, release and lock made
// on that thread is counted. Other threads are not watched. Sanitizer builds keep their own
// allocator: there only operator new and delete are counted.

#include <atomic>

namespace quarna::test
{
struct AudioThreadViolations
{
    int allocations = 0;
    int releases = 0;
    int locks = 0;

    bool any() const noexcept { return allocations + releases + locks > 0; }
};

/** The counts since the last reset. */
AudioThreadViolations audioThreadViolations() noexcept;
void resetAudioThreadViolations() noexcept;

/** Whether the wrapped pthread_mutex_lock is the one this executable calls (so that a lock
    count of 0 means something).
*/
bool lockWatchWorks() noexcept;

/** Whether the C heap functions are watched too (not in sanitizer builds). */
bool heapWatchSeesCAllocations() noexcept;

class ScopedAudioThreadWatch
{
public:
    ScopedAudioThreadWatch() noexcept;
    ~ScopedAudioThreadWatch() noexcept;

    ScopedAudioThreadWatch (const ScopedAudioThreadWatch&) = delete;
    ScopedAudioThreadWatch& operator= (const ScopedAudioThreadWatch&) = delete;
};
} // namespace quarna::test

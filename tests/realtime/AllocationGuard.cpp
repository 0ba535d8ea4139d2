/*
 * Counts heap allocations, heap releases and mutex locks made on a thread while a
 * ScopedAudioThreadWatch is alive there. Global operator new and delete forward to malloc and
 * free. When the C heap is watched, malloc and its relatives are replaced here and forward to
 * glibc's __libc_ entry points, so each allocation is counted in exactly one place.
 * pthread_mutex_lock is wrapped and forwards to the next definition found through dlsym. A
 * thread-local flag set by the watch gates every count, while the counters are process-wide
 * atomics, so a caller resets them, runs code under a watch, then reads them.
 */
#include "AllocationGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

// The C heap functions are replaced too (JUCE's HeapBlock and AudioBuffer allocate with malloc,
// calloc and realloc). They hand the work to glibc's own allocator, so memory from either side
// may be released by the other. Sanitizer builds keep the sanitizer's allocator instead.
#if ! defined (QUARNA_SANITIZED)
 #define QUARNA_WATCH_C_HEAP 1
// glibc's own allocator entry points: the replacements below forward here, because calling malloc
// or free from them would call the replacements again.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}
#else
 #define QUARNA_WATCH_C_HEAP 0
#endif

namespace
{
// Per thread, so work on threads without a watch is never counted.
thread_local bool watching = false;
std::atomic<int> allocationCount { 0 };
std::atomic<int> releaseCount { 0 };
std::atomic<int> lockCount { 0 };

void noteAllocation() noexcept
{
    if (watching)
        allocationCount.fetch_add (1);
}

void noteRelease (void* pointer) noexcept
{
    // Releasing null is not counted: free (nullptr) and delete of null leave the count unchanged.
    if (watching && pointer != nullptr)
        releaseCount.fetch_add (1);
}

// operator new and delete go through malloc and free, which count them (or, without the C
// heap watch, count here).
void* allocate (std::size_t size)
{
    // With the C heap watched, the malloc below counts this allocation, so counting here too would
    // count it twice.
    if (! QUARNA_WATCH_C_HEAP)
        noteAllocation();

    // A zero-byte request asks for one byte, so operator new still returns a distinct, non-null
    // pointer.
    if (void* pointer = std::malloc (size != 0 ? size : 1))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (! QUARNA_WATCH_C_HEAP)
        noteAllocation();

    // posix_memalign requires an alignment that is a multiple of sizeof (void*): on a 64-bit build
    // an alignment of 4 becomes 8.
    const auto align = std::max ((std::size_t) alignment, sizeof (void*));
    void* pointer = nullptr;
    if (::posix_memalign (&pointer, align, size != 0 ? size : 1) == 0)
        return pointer;
    throw std::bad_alloc();
}

void release (void* pointer) noexcept
{
    if (! QUARNA_WATCH_C_HEAP)
        noteRelease (pointer);

    std::free (pointer);
}

#if QUARNA_WATCH_C_HEAP
bool isPowerOfTwo (std::size_t x) noexcept { return x != 0 && (x & (x - 1)) == 0; }
#endif

using MutexLock = int (*) (pthread_mutex_t*);
// Resolved on the first lock and cached; null until then.
std::atomic<MutexLock> realMutexLock { nullptr };
} // namespace

//==============================================================================
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void operator delete (void* pointer) noexcept { release (pointer); }
void operator delete[] (void* pointer) noexcept { release (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { release (pointer); }

#if QUARNA_WATCH_C_HEAP
extern "C"
{
void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size)
{
    noteAllocation();
    noteRelease (pointer);
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    noteRelease (pointer);
    __libc_free (pointer);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // Rejects a bad alignment with EINVAL before counting, so a refused request is never counted.
    if (! isPowerOfTwo (alignment) || alignment % sizeof (void*) != 0)
        return EINVAL;

    noteAllocation();
    void* pointer = __libc_memalign (alignment, size);

    // On failure *result is left untouched.
    if (pointer == nullptr)
        return ENOMEM;

    *result = pointer;
    return 0;
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}
}
#endif

// Every mutex lock of this executable's own code (the plug-in's library is linked in) comes
// here first.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    auto real = realMutexLock.load();
    if (real == nullptr)
    {
        // RTLD_NEXT finds the definition after this executable's, so the real lock is reached
        // instead of this wrapper.
        real = reinterpret_cast<MutexLock> (::dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        realMutexLock.store (real);
    }

    // The lock is counted before it is taken, so a lock that then blocks is still counted.
    if (watching)
        lockCount.fetch_add (1);

    return real (mutex);
}

//==============================================================================
namespace quarna::test
{
AudioThreadViolations audioThreadViolations() noexcept
{
    return { allocationCount.load(), releaseCount.load(), lockCount.load() };
}

void resetAudioThreadViolations() noexcept
{
    allocationCount = 0;
    releaseCount = 0;
    lockCount = 0;
}

// Locks a std::mutex under a watch and reports whether that lock reached the wrapper. The count is
// then restored, so the probe leaves the counters as they were.
bool lockWatchWorks() noexcept
{
    static std::mutex probe;
    const int before = lockCount.load();
    {
        const ScopedAudioThreadWatch watch;
        const std::lock_guard<std::mutex> lock (probe);
    }
    const bool counted = lockCount.load() > before;
    lockCount = before;
    return counted;
}

bool heapWatchSeesCAllocations() noexcept
{
    return QUARNA_WATCH_C_HEAP != 0;
}

// Watches do not nest: destroying any watch clears the flag for its whole thread.
ScopedAudioThreadWatch::ScopedAudioThreadWatch() noexcept { watching = true; }
ScopedAudioThreadWatch::~ScopedAudioThreadWatch() noexcept { watching = false; }
} // namespace quarna::test

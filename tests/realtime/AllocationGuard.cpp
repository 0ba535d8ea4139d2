#include "AllocationGuard.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

namespace
{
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
    if (watching && pointer != nullptr)
        releaseCount.fetch_add (1);
}

void* allocate (std::size_t size)
{
    noteAllocation();
    if (void* pointer = std::malloc (size != 0 ? size : 1))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto align = std::max ((std::size_t) alignment, sizeof (void*));
    void* pointer = nullptr;
    if (::posix_memalign (&pointer, align, size != 0 ? size : 1) == 0)
        return pointer;
    throw std::bad_alloc();
}

void release (void* pointer) noexcept
{
    noteRelease (pointer);
    std::free (pointer);
}

using MutexLock = int (*) (pthread_mutex_t*);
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

// Every mutex lock of this executable's own code (the plug-in's library is linked in) comes
// here first.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    auto real = realMutexLock.load();
    if (real == nullptr)
    {
        real = reinterpret_cast<MutexLock> (::dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        realMutexLock.store (real);
    }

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

ScopedAudioThreadWatch::ScopedAudioThreadWatch() noexcept { watching = true; }
ScopedAudioThreadWatch::~ScopedAudioThreadWatch() noexcept { watching = false; }
} // namespace quarna::test

/*
 * Replaces the process's heap functions, operator new and delete, and the pthread mutex lock calls
 * with versions that add to three global counters and then do the real work. A thread-local flag,
 * set for the lifetime of a ScopedGuard, decides whether a call is counted, so other threads run
 * through the same code without leaving a trace. Heap calls go on to the C library's __libc_ entry
 * points and mutex calls to pointers found with dlsym. A test resets the counters, runs code under
 * a guard and then reads them.
 */
#include "RealtimeGuard.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// These are glibc's own entry points, linked directly. Looking up malloc through dlsym instead
// could recurse, since dlsym may itself allocate.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
// Initialised by a constant, so an allocation made during static initialisation can already read
// it.
thread_local bool guarded = false;
std::atomic<long> allocationCount{ 0 };
std::atomic<long> freeCount{ 0 };
std::atomic<long> lockCount{ 0 };

void countAllocation() noexcept
{
    if (guarded)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

void countFree (void* p) noexcept
{
    // Freeing null does nothing, so it does not count.
    if (guarded && p != nullptr)
        freeCount.fetch_add (1, std::memory_order_relaxed);
}

void countLock() noexcept
{
    if (guarded)
        lockCount.fetch_add (1, std::memory_order_relaxed);
}

using MutexFunction = int (*) (pthread_mutex_t*);

MutexFunction nextMutexFunction (const char* name) noexcept
{
    // RTLD_NEXT searches the objects after this one. A default lookup could find the replacement
    // below, which would then call itself without end.
    return reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
}

// Resolved before main, so the guarded window never runs the dynamic linker.
MutexFunction realLock = nextMutexFunction ("pthread_mutex_lock");
MutexFunction realTryLock = nextMutexFunction ("pthread_mutex_trylock");

// Takes the size first, while __libc_memalign takes the alignment first.
void* alignedAllocation (size_t size, size_t alignment) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* newOrThrow (size_t size)
{
    countAllocation();

    // Calls __libc_malloc and not malloc, so one new counts once, not twice. Zero becomes one byte
    // because malloc (0) may return null, which would be mistaken for failure and throw.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* alignedNewOrThrow (size_t size, std::align_val_t alignment)
{
    countAllocation();

    if (auto* p = __libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    countFree (p);
    __libc_free (p);
}
} // namespace

namespace realtime
{
ScopedGuard::ScopedGuard() noexcept
{
    // A flag, not a depth: when guards are nested on one thread, the end of the inner one stops
    // the counting for the outer one too.
    guarded = true;
}
ScopedGuard::~ScopedGuard()
{
    guarded = false;
}

Counts counts() noexcept
{
    return { allocationCount.load(), freeCount.load(), lockCount.load() };
}

void reset() noexcept
{
    // Three separate stores, so call this while no guarded thread is running, or a count may fall
    // between them.
    allocationCount = 0;
    freeCount = 0;
    lockCount = 0;
}
} // namespace realtime

extern "C"
{
    void* malloc (size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        // Counts as one allocation even when the block moves; the C library's release of the old
        // block is not seen as a free.
        countAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        release (p);
    }

    void* memalign (size_t alignment, size_t size)
    {
        return alignedAllocation (size, alignment);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        return alignedAllocation (size, alignment);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        *result = alignedAllocation (size, alignment);
        return *result != nullptr ? 0 : ENOMEM;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        countLock();

        // A lock taken during static initialisation can come before realLock is set; the pointer
        // is then still null and is looked up here.
        if (realLock == nullptr)
            realLock = nextMutexFunction ("pthread_mutex_lock");

        return realLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // Counted before the attempt, so a try that finds the mutex busy counts as well.
        countLock();

        if (realTryLock == nullptr)
            realTryLock = nextMutexFunction ("pthread_mutex_trylock");

        return realTryLock (mutex);
    }
}

void* operator new (size_t size)
{
    return newOrThrow (size);
}
void* operator new[] (size_t size)
{
    return newOrThrow (size);
}
void* operator new (size_t size, std::align_val_t alignment)
{
    return alignedNewOrThrow (size, alignment);
}
void* operator new[] (size_t size, std::align_val_t alignment)
{
    return alignedNewOrThrow (size, alignment);
}

void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    // Does not go through newOrThrow, because this form reports failure by returning null.
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

// Every form of delete ends in release: __libc_free takes blocks from both __libc_malloc and
// __libc_memalign, so size and alignment are not needed.
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, size_t) noexcept
{
    release (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, size_t, std::align_val_t) noexcept
{
    release (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}

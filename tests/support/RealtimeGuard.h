#pragma once

// Counts heap and mutex calls made by one thread while a guard is alive on it. The allocation
// functions and pthread_mutex_lock of the whole test binary are replaced (RealtimeGuard.cpp)
// by versions that count and forward to the C library.
namespace realtime
{
struct Counts
{
    long allocations = 0;
    long frees = 0;
    long locks = 0;

    long total() const noexcept { return allocations + frees + locks; }
};

class ScopedGuard final
{
public:
    ScopedGuard() noexcept;
    ~ScopedGuard();

    ScopedGuard (const ScopedGuard&) = delete;
    ScopedGuard& operator= (const ScopedGuard&) = delete;
};

/** Everything counted on guarded threads since the last reset. */
Counts counts() noexcept;
void reset() noexcept;
} // namespace realtime

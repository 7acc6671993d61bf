#pragma once

#include <atomic>
#include <type_traits>

namespace quillmoor
{

/** A small value that threads hand each other whole, in one lock-free atomic word.

    Thread rules: any thread, the audio thread too, may read it and publish a new value; none of
    the calls waits or locks. A change that depends on the value there goes through replace,
    which lands only if nothing changed the value since `seen` was read, and otherwise puts what
    is there now into `seen`, for the caller to decide again from it: a loop of replaces ends as
    soon as no other thread changes the value meanwhile. Every read and change of every shared
    value falls in one order that all threads agree on, so that a protocol of two of them (a post
    and a count of restores running) reasons as if they were one; what a thread wrote before it
    published or replaced is seen by a thread that then reads the value it left. */
template <typename T>
class SharedValue final
{
    static_assert (std::is_trivially_copyable_v<T>);
    static_assert (std::atomic<T>::is_always_lock_free,
                   "a hand-off the audio thread takes part in never locks");
    // Else a compiler may go through the atomic library's calls for it (clang does for a struct).
    static_assert (alignof (T) >= sizeof (T),
                   "aligned to its size, so that one instruction reads or writes it");

public:
    explicit SharedValue (T initial) noexcept : value (initial) {}

    T read() const noexcept { return value.load (std::memory_order_acquire); }

    void publish (T next) noexcept { value.store (next, std::memory_order_release); }

    /** Publishes `next` and returns what it replaced. */
    T exchange (T next) noexcept { return value.exchange (next, std::memory_order_acq_rel); }

    /** Publishes `next` if the value is still `seen`; else false, with the value there in `seen`. */
    bool replace (T& seen, T next) noexcept
    {
        return value.compare_exchange_strong (seen, next, std::memory_order_acq_rel,
                                              std::memory_order_acquire);
    }

private:
    std::atomic<T> value;
};

} // namespace quillmoor

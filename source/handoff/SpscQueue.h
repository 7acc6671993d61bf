#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace quillmoor
{

/** A bounded queue from one thread to another, without a lock and without allocating.

    Thread rules: one thread at a time pushes (the producer) and one thread at a time pops (the
    consumer); either may be the audio thread. No call waits: push fails when the queue is full
    and pop when it is empty. What the producer wrote into an element before pushing it is seen
    by the consumer that pops it. The producer may ask how much room is left, which only grows
    until its next push; the consumer may ask whether anything is waiting.

    T must be trivially copyable: elements are copied in and out, never constructed on the
    audio thread. */
template <typename T, std::size_t Capacity>
class SpscQueue final
{
    static_assert (std::is_trivially_copyable_v<T>);
    static_assert (Capacity > 0 && (Capacity & (Capacity - 1)) == 0,
                   "a power of two, so that the counts wrap");

public:
    static constexpr std::size_t capacity = Capacity;

    /** Producer: appends `item`; false, and nothing appended, when the queue is full. */
    bool push (const T& item) noexcept
    {
        const auto tail = written.load (std::memory_order_relaxed);

        if (tail - taken.load (std::memory_order_acquire) == Capacity)
            return false;

        items[tail % Capacity] = item;
        written.store (tail + 1, std::memory_order_release);
        return true;
    }

    /** Producer: how many more pushes would succeed now. */
    std::size_t room() const noexcept
    {
        return Capacity - (written.load (std::memory_order_relaxed) - taken.load (std::memory_order_acquire));
    }

    /** Consumer: takes the oldest element into `item`; false when there is none. */
    bool pop (T& item) noexcept
    {
        const auto head = taken.load (std::memory_order_relaxed);

        if (head == written.load (std::memory_order_acquire))
            return false;

        item = items[head % Capacity];
        taken.store (head + 1, std::memory_order_release);
        return true;
    }

    /** Consumer: whether an element is waiting. */
    bool hasWaiting() const noexcept
    {
        return taken.load (std::memory_order_relaxed) != written.load (std::memory_order_acquire);
    }

private:
    std::array<T, Capacity> items{};
    // Counts of the elements ever pushed and popped; they wrap together.
    std::atomic<std::size_t> written{ 0 };
    std::atomic<std::size_t> taken{ 0 };
};

} // namespace quillmoor

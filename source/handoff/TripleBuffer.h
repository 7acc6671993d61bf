#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace quillmoor
{

/** The latest of a stream of values, from one thread to another, whole and without a lock: the
    writer fills one of three slots and swaps it with the slot in the middle; the reader swaps
    the middle slot with its own when it holds a value it has not read yet. Neither ever waits
    for the other, and a read is never a mix of two writes. A reader that comes slower than the
    writer skips the values in between, which is what a display wants.

    Thread rules: one thread at a time writes (publish), one thread at a time reads (read,
    hasNew); either may be the audio thread. What the writer wrote before publishing a value is
    seen by the reader that reads it.

    T must be trivially copyable: values are copied in and out, never constructed on the audio
    thread. */
template <typename T>
class TripleBuffer final
{
    static_assert (std::is_trivially_copyable_v<T>);

public:
    explicit TripleBuffer (const T& initial = T{}) noexcept { slots.fill (initial); }

    /** Writer: makes `value` the latest. */
    void publish (const T& value) noexcept
    {
        slots[back] = value;
        const auto previous =
            middle.exchange (static_cast<std::uint8_t> (back | freshBit), std::memory_order_acq_rel);
        back = previous & indexBits;
    }

    /** Reader: the latest value published, or the one read last when nothing came since. */
    T read() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshBit) != 0)
        {
            const auto previous = middle.exchange (front, std::memory_order_acq_rel);
            front = previous & indexBits;
        }

        return slots[front];
    }

    /** Reader: whether a value came that read has not returned yet. */
    bool hasNew() const noexcept { return (middle.load (std::memory_order_acquire) & freshBit) != 0; }

private:
    static constexpr std::uint8_t indexBits = 3;
    static constexpr std::uint8_t freshBit = 4;

    std::array<T, 3> slots;
    // Which slot each side holds; the middle's index, with a mark while it holds a value the
    // reader has not taken.
    std::uint8_t back = 0;
    std::atomic<std::uint8_t> middle{ 1 };
    std::uint8_t front = 2;

    TripleBuffer (const TripleBuffer&) = delete;
    TripleBuffer& operator= (const TripleBuffer&) = delete;
};

} // namespace quillmoor

#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quillmoor
{

/** The window's presses and releases of the operation buttons, handed to the audio thread
    without a lock, so that none is lost: a click whose press and release both come between two
    reads of the parameter would leave it where it was by the time the audio thread looks.

    Each button's edges are counted; an odd count means held. Wherever the audio thread reads
    the parameters it then takes the edges that came since it last looked, and plays them one a
    sample as a third source of the operation's control beside its parameter and its note. The
    window stores the edge before it moves the parameter, and the audio thread loads the edges
    after the parameter, so whenever it sees the parameter move it sees the edge too: the two
    are one control, and a press never fires twice. */
template <std::size_t NumButtons>
class WindowPresses final
{
public:
    /** Message thread: the button went down (true) or up. Repeats of a state are ignored. */
    void set (std::size_t button, bool down) noexcept
    {
        auto& count = edges[button];
        const auto now = count.load (std::memory_order_relaxed);

        if (((now & 1u) != 0) != down)
            count.store (now + 1, std::memory_order_release);
    }

    /** Audio thread: whether edges came that take() has not taken yet. */
    bool moved() const noexcept
    {
        auto any = false;

        for (std::size_t b = 0; b < NumButtons; ++b)
            any = any || edges[b].load (std::memory_order_relaxed) != seen[b];

        return any;
    }

    /** Audio thread, after reading the parameters: takes the edges that came since the last
        call, after any still to be played. */
    void take() noexcept
    {
        for (std::size_t b = 0; b < NumButtons; ++b)
        {
            const auto count = edges[b].load (std::memory_order_acquire);
            auto due = left[b] + (count - seen[b]);
            // Only whole taps are dropped when too many come at once, so the held state stays true.
            due = due > maxEdges ? maxEdges - ((due - maxEdges) & 1u) : due;
            left[b] = due;
            seen[b] = count;
        }
    }

    /** Audio thread: plays the next edge of each button that has one, on this sample. */
    void play() noexcept
    {
        for (std::size_t b = 0; b < NumButtons; ++b)
        {
            if (left[b] > 0)
            {
                held[b] = !held[b];
                --left[b];
            }
        }
    }

    /** Audio thread: whether taken edges are still to be played. */
    bool edgesLeft() const noexcept
    {
        auto any = false;

        for (auto l : left)
            any = any || l > 0;

        return any;
    }

    /** Audio thread: 1 while the button is held, as far as the played edges go. */
    float level (std::size_t button) const noexcept { return held[button] ? 1.0f : 0.0f; }

    /** Audio thread: whether the button is up after `plays` more samples of playing the edges
        already taken. */
    bool upAfter (std::size_t button, int plays) const noexcept
    {
        const auto flips = static_cast<std::uint32_t> (plays) < left[button]
                               ? static_cast<std::uint32_t> (plays)
                               : left[button];
        return held[button] == ((flips & 1u) != 0);
    }

private:
    static constexpr std::uint32_t maxEdges = 64;

    std::array<std::atomic<std::uint32_t>, NumButtons> edges{};
    // The audio thread's own.
    std::array<std::uint32_t, NumButtons> seen{};
    std::array<std::uint32_t, NumButtons> left{};
    std::array<bool, NumButtons> held{};
};

} // namespace quillmoor

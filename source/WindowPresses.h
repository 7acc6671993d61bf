#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/** The window's presses and releases of the operation buttons, handed to the audio thread
    without a lock, so that none is lost: a click whose press and release both come between two
    audio blocks would leave the parameter where it was by the time the audio thread reads it.

    Each button's edges are counted; an odd count means held. The audio thread takes the edges
    that came since it last looked and plays them one a sample from the block's start, as a
    third source of the operation's control beside its parameter and its note, so that the
    parameter the window still moves for the host and this hand-off are one control: a press
    never fires twice. */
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

    /** Audio thread, at a block's start: takes the edges that came since the last call, after
        any still waiting from the last block. */
    void take() noexcept
    {
        for (std::size_t b = 0; b < NumButtons; ++b)
        {
            const auto count = edges[b].load (std::memory_order_acquire);
            auto due = pending[b] + (count - seen[b]);
            // Only whole taps are dropped when too many come at once, so the held state stays true.
            due = due > maxEdgesPerBlock ? maxEdgesPerBlock - ((due - maxEdgesPerBlock) & 1u) : due;
            pending[b] = due;
            seen[b] = count;
        }
    }

    /** Audio thread: plays the edges due on block sample `sample` (one a sample from sample 0
        on); returns whether any button changed. */
    bool playAt (int sample) noexcept
    {
        auto changed = false;

        for (std::size_t b = 0; b < NumButtons; ++b)
        {
            if (static_cast<std::uint32_t> (sample) < pending[b])
            {
                held[b] = !held[b];
                changed = true;
            }
        }

        return changed;
    }

    /** Audio thread: the last sample of this block on which an edge is played, or -1. */
    int lastEdgeSample() const noexcept
    {
        std::uint32_t most = 0;

        for (auto p : pending)
            most = p > most ? p : most;

        return static_cast<int> (most) - 1;
    }

    /** Audio thread: 1 while the button is held, as far as the played edges go. */
    float level (std::size_t button) const noexcept { return held[button] ? 1.0f : 0.0f; }

    /** Audio thread: whether the edges of this block still to come would leave the button up by
        `sample`, given that it is at `now`. */
    bool upBy (std::size_t button, int now, int sample) const noexcept
    {
        auto state = held[button];

        for (int s = now + 1; s <= sample && static_cast<std::uint32_t> (s) < pending[button]; ++s)
            state = !state;

        return !state;
    }

    /** Audio thread, after the block: the edges not yet played (a block shorter than its edges)
        wait for the next block. */
    void endBlock (int numSamples) noexcept
    {
        for (auto& p : pending)
            p = p > static_cast<std::uint32_t> (numSamples) ? p - static_cast<std::uint32_t> (numSamples) : 0;
    }

private:
    static constexpr std::uint32_t maxEdgesPerBlock = 64;

    std::array<std::atomic<std::uint32_t>, NumButtons> edges{};
    // The audio thread's own.
    std::array<std::uint32_t, NumButtons> seen{};
    std::array<std::uint32_t, NumButtons> pending{};
    std::array<bool, NumButtons> held{};
};

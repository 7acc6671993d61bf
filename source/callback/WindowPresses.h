#pragma once

#include "callback/Timeline.h"
#include "handoff/SpscQueue.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillmoor
{

/** The window's presses and releases of the operation buttons, handed to the audio thread
    through a queue, so that none is lost: a click whose press and release both come between two
    reads of the parameter would leave it where it was by the time the audio thread looks.

    Each button's edges are played one a sample, as a third source of the operation's control
    beside its parameter and its MIDI. The window queues the edge before it moves the parameter,
    and the audio thread takes the edges that came wherever it has read the parameters, so
    whenever it sees the parameter move it sees the edge too: the two are one control, and a
    press never fires twice. */
template <std::size_t NumButtons>
class WindowPresses final
{
public:
    /** Message thread: the button went down (true) or up. Repeats of a state are ignored. While
        no block takes the presses (the host stopped processing) the queue may fill: a press is
        queued only with room for its release and every held button's, and otherwise dropped
        with its release. */
    void set (std::size_t button, bool down) noexcept
    {
        if (sentDown[button] == down)
            return;

        if (down)
        {
            std::size_t buttonsDown = 0;

            for (auto d : sentDown)
                buttonsDown += d ? 1u : 0u;

            if (edges.room() < buttonsDown + 2)
                return;
        }

        if (edges.push ({ static_cast<std::uint8_t> (button), down }))
            sentDown[button] = down;
    }

    /** Audio thread, at a block's start. */
    void beginBlock() noexcept { nextSample.fill (0); }

    /** Audio thread, after reading the parameters on `sample`: lays the edges that came since,
        and those still to be played, into the timeline, one a sample for each button from
        `sample` on. What does not fit the block waits for the next. Returns whether any was
        laid. */
    bool takeInto (Timeline& timeline, int sample) noexcept
    {
        for (Edge edge; edges.pop (edge);)
        {
            ++waiting[edge.button];
            anyWaiting = true;
        }

        if (!anyWaiting)
            return false;

        auto laidAny = false;
        anyWaiting = false;

        for (std::size_t b = 0; b < NumButtons; ++b)
        {
            for (; waiting[b] > 0; --waiting[b])
            {
                const auto at = nextSample[b] > sample ? nextSample[b] : sample;
                const auto down = !laid[b];
                const TimelineEvent event{ at, TimelineEvent::Kind::windowHeld, static_cast<std::uint8_t> (b),
                                           down ? 1.0f : 0.0f };

                if (at >= timeline.blockLength())
                    break;

                if (!down)
                    timeline.addRelease (event);
                else if (!timeline.addPress (event))
                    break;

                laid[b] = down;
                nextSample[b] = at + 1;
                laidAny = true;
            }

            anyWaiting = anyWaiting || waiting[b] > 0;
        }

        return laidAny;
    }

    /** Audio thread: an edge of the button reached its sample. */
    void apply (std::size_t button, bool down) noexcept { held[button] = down; }

    /** Audio thread: 1 while the button is held, as far as the edges applied go. */
    float level (std::size_t button) const noexcept { return held[button] ? 1.0f : 0.0f; }

    /** Audio thread: whether the button is up on the sample `after` samples past the block's
        last (1 is the next block's first), as the edges taken so far leave it. */
    bool upAfterBlock (std::size_t button, int after) const noexcept
    {
        const auto flips = static_cast<std::uint32_t> (after) < waiting[button]
                               ? static_cast<std::uint32_t> (after)
                               : waiting[button];
        return laid[button] == ((flips & 1u) != 0);
    }

private:
    struct Edge
    {
        std::uint8_t button;
        bool down;
    };

    SpscQueue<Edge, 128> edges;
    // The message thread's own: whether its last edge queued for each button was a press.
    std::array<bool, NumButtons> sentDown{};
    // The audio thread's own: each button as the edges applied and laid leave it, its edges
    // taken and not yet laid, and the first sample free for its next edge in this block.
    std::array<bool, NumButtons> held{};
    std::array<bool, NumButtons> laid{};
    std::array<std::uint32_t, NumButtons> waiting{};
    std::array<int, NumButtons> nextSample{};
    bool anyWaiting = false;
};

} // namespace quillmoor

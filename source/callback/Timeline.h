#pragma once

#include "Operations.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quillmoor
{

/** Something that arrives on one sample of a block. */
struct TimelineEvent
{
    enum class Kind : std::uint8_t
    {
        noteHeld,   // an operation's MIDI goes down (value 1) or up (0)
        windowHeld, // an operation's window button goes down (value 1) or up (0)
        flip,       // a press of a flip's note or controller (mute's) turns the operation over
        gain,       // a controller sets feedback (target 0) or level (1) to value
        parameter   // the host sets a parameter (target, in parameter order) to value, in its range
    };

    int sample;
    Kind kind;
    std::uint8_t target; // the operation, the gain or the parameter
    float value;
};

/** One block's clock: every event of the block in sample order, and the next grid line: where a
    press waiting for the song fires, or something else the press timing waits for happens (a
    Record Length's close, the sound an armed recording waits for, a captured loop coming in). The
    span mixer renders from one arrival to the next and applies each event on its sample.

    The MIDI input and the host's parameter events (a CLAP's) are laid down when the block
    starts, the window's presses come as the controls are read (at the block's start, and
    wherever a moved control is read again), and the press timing keeps the grid line up to date
    as presses come and fire. On each sample the parameter events come first, so that the
    controls read there see them, as a block's start sees the parameters.

    The events live in storage of a fixed capacity, kept in the processor. A host may send any
    number of events in a block, so past the capacity:
    - a press (a note-on, a window button going down, a press of a flip's note) is dropped, and
      with it its release, which then changes nothing;
    - a controller's move merges into that controller's last move in the block: the newest value
      arrives on the earlier move's sample;
    - a parameter event merges the same way into that parameter's last event in the block, so
      that the last value a host sent for each parameter (an operation's release among them)
      always comes;
    - a release (a note-off, a window button going up) is never dropped: room is kept for the
      release of every operation's MIDI and button, for the first move of each gain and for the
      first event of each parameter.
    A window press that finds no room stays with the window and comes in the next block.

    A new kind of event is one more Kind, applied where the press timing hands events on
    (PressTiming::arriveAt), with its own overflow rule here. Audio thread only. */
class Timeline final
{
public:
    static constexpr std::size_t capacity = 512;
    static constexpr std::size_t numGains = 2;
    static constexpr int noGridLine = std::numeric_limits<int>::max();

    /** Starts a block of numSamples samples with no events. */
    void beginBlock (int numSamples) noexcept;

    int blockLength() const noexcept { return length; }

    /** Adds a press on its sample; false, and nothing added, when no room is left for it. */
    bool addPress (const TimelineEvent& event) noexcept;

    /** Adds a release on its sample: there is always room for it. */
    void addRelease (const TimelineEvent& event) noexcept;

    /** Adds a gain's move or a parameter event on its sample, or merges it into the last one of
        the same gain or parameter past the room. */
    void addMove (const TimelineEvent& event) noexcept;

    /** The next sample of this block on which something the press timing waits for happens, or
        noGridLine. */
    void setGridLine (int sample) noexcept { gridLine = sample; }

    /** The first sample after `sample` on which something arrives: an event not yet taken or the
        grid line, else the block's length. */
    int nextAfter (int sample) const noexcept
    {
        auto arrival = next < size ? std::max (sample + 1, events[next].sample) : length;

        if (gridLine > sample)
            arrival = std::min (arrival, gridLine);

        return std::min (arrival, length);
    }

    struct Range
    {
        const TimelineEvent* first;
        const TimelineEvent* last;

        const TimelineEvent* begin() const noexcept { return first; }
        const TimelineEvent* end() const noexcept { return last; }
    };

    /** Takes the events of `sample` not taken yet; samples are taken in order. */
    Range take (int sample) noexcept
    {
        const auto first = next;

        while (next < size && events[next].sample <= sample)
            ++next;

        return { events.data() + first, events.data() + next };
    }

    /** Whether a parameter event of `sample` waits to be taken. */
    bool parameterDue (int sample) const noexcept
    {
        return next < size && events[next].sample <= sample &&
               events[next].kind == TimelineEvent::Kind::parameter;
    }

    /** Takes the parameter events of `sample` not taken yet, which come before its other events;
        samples are taken in order. */
    Range takeParameters (int sample) noexcept
    {
        const auto first = next;

        while (next < size && events[next].sample <= sample &&
               events[next].kind == TimelineEvent::Kind::parameter)
            ++next;

        return { events.data() + first, events.data() + next };
    }

    /** Takes every event not taken yet. */
    Range takeRest() noexcept;

    /** The events not taken yet, in sample order. */
    Range upcoming() const noexcept { return { events.data() + next, events.data() + size }; }

private:
    // Room kept for events that must not be dropped: the release of every operation's MIDI and
    // window button (each is held at most once), the first move of each gain and the first event
    // of each parameter.
    static constexpr std::size_t reserved = 2 * numOperations + numGains + numParameters;

    void insert (const TimelineEvent& event) noexcept;

    std::array<TimelineEvent, capacity> events{};
    std::size_t size = 0;
    std::size_t next = 0; // the first event not taken
    int length = 0;
    int gridLine = noGridLine;
};

} // namespace quillmoor

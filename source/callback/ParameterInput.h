#pragma once

#include "Parameters.h"
#include "callback/Timeline.h"
#include "midi/ControllerGains.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace quillmoor
{

/** The host's parameter events of a block, each on its own sample, where a format gives them one
    (the CLAP does; the other formats set the parameters themselves, at a block's start). An
    event sets what the callback hears of its parameter from its sample on, as a block's start
    takes the parameters: an operation's value (a press, a release), a gain, a choice.

    The events come before the block, in the host's order. When the block starts, those on or
    before its first sample are heard at once, so that the block's start reads them, and the
    others go into the timeline, where the press timing hands each on at its sample before the
    controls are read there. An event past the block's end acts on its last sample.

    Up to Timeline::capacity events wait for a block; past that an event merges into the last
    one of its parameter (the newest value on that one's sample), so that the last value of each
    parameter always comes: room is kept for the first of each.

    Audio thread only, but for where the values are heard (message thread). */
class ParameterInput final
{
public:
    static constexpr std::size_t capacity = Timeline::capacity;

    ParameterInput (Timeline& timeline, ControllerGains& gains) noexcept;

    /** Message thread: the values the callback reads for the parameters, in parameter-table
        order; feedback's and level's are heard through the controller gains instead. */
    void prepare (const std::array<std::atomic<float>*, numParameters>& heardValues) noexcept;

    /** Audio thread, before the block: the parameter takes `value` (in its own range, as the
        parameter would hold it) from block sample `sample` on. */
    void add (int sample, std::size_t parameter, float value) noexcept;

    bool empty() const noexcept { return size == 0; }

    /** Audio thread, after the timeline's beginBlock: hears the events on or before the block's
        first sample and lays the others into the timeline. */
    void beginBlock() noexcept;

    /** Audio thread, where no block runs: hears every event waiting, in order. */
    void applyAll() noexcept;

    /** Audio thread: the callback hears the event's value for its parameter from now on. */
    void apply (const TimelineEvent& event) noexcept;

private:
    struct Waiting
    {
        int sample;
        std::uint8_t parameter;
        float value;
    };

    Timeline& timeline;
    ControllerGains& gains;
    std::array<std::atomic<float>*, numParameters> heard{};
    std::array<Waiting, capacity> waiting{};
    std::size_t size = 0;
};

} // namespace quillmoor

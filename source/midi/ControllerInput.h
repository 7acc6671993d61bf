#pragma once

#include "midi/MidiBindings.h"

#include <array>
#include <cstdint>

namespace quillmoor
{

/** What the controller values of a bound target mean, one value at a time, on the audio thread.

    A controller is a switch: a value of 64 or more is down, below 64 up, so that a sustain-style
    pedal holds while it is down. Repeats of one side change nothing. A latching controller, a
    foot switch that sends 127 and 0 on alternate stomps, taps on every change of side instead,
    and on the first value it sends: each stomp is one press and release.

    Each target keeps the side its controller was last seen on; binding it anew (another
    controller, or the latching mark changed) forgets it. */
class ControllerInput final
{
public:
    enum class Edge : std::uint8_t
    {
        none,
        down,
        up,
        tap
    };

    /** The edge a value of the target's controller gives. */
    Edge read (std::size_t target, const MidiBinding& binding, int value) noexcept;

    /** A controller's value as a gain from 0 to 1, for feedback and level. */
    static float gainOf (int value) noexcept { return static_cast<float> (value) / 127.0f; }

private:
    enum class Side : std::uint8_t
    {
        unknown,
        up,
        down
    };

    struct Seen
    {
        int controller = -1;
        bool latching = false;
        Side side = Side::unknown;
    };

    std::array<Seen, numMidiTargets> seen{};
};

} // namespace quillmoor

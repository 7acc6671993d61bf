#pragma once

#include <algorithm>
#include <limits>

namespace looper
{

/** Where a gain in 0 to 1 is sent by a wanted value: clamped into the range, and left where it
    is by a value that is not a number, so that one bad control value can neither push a gain
    beyond full scale nor poison it for good. */
inline float boundedGainTarget (float wanted, float current) noexcept
{
    if (wanted >= 0.0f)
        return std::min (wanted, 1.0f);

    return wanted < 0.0f ? 0.0f : current;
}

/** A gain that follows its target through a linear ramp: it moves by at most one full scale per
    `time` seconds, and rests exactly on the target once there. For the gains applied around the
    engines (loop level, mute, the dry gain of the mix modes), so that a step of a control is a
    2.5 ms ramp of what is heard, like every gain change inside the engine. Real-time safe.
*/
struct LinearRamp
{
    float value = 0.0f;
    float rate = std::numeric_limits<float>::infinity(); // full scales per second

    /** A time of 0 makes the ramp follow at once. */
    void setTime (float seconds) noexcept { rate = 1.0f / seconds; }

    /** Jumps to a value, for a start without a ramp. */
    void reset (float newValue) noexcept { value = boundedGainTarget (newValue, value); }

    /** Advances by one sample of length dt towards the target and returns the new value. */
    float next (float target, float dt) noexcept
    {
        const auto bounded = boundedGainTarget (target, value);
        value = std::max (value - rate * dt, std::min (value + rate * dt, bounded));
        return value;
    }
};

} // namespace looper

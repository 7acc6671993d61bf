#pragma once

#include <algorithm>
#include <limits>

namespace looper
{

/** A gain that follows its target in a straight line at a fixed rate, the same shape as the
    engine's fades: crossing the whole 0..1 range takes the ramp time, a smaller move takes
    proportionally less. It lands exactly on the target, so a gain that has arrived, or a target
    that moves no faster than the ramp, gives the target itself bit for bit.
*/
class LinearRamp
{
public:
    /** The ramp time in seconds and the sample period it runs at; a time of 0 makes it
        follow its target at once. */
    void setTime (float seconds, float samplePeriod) noexcept { step = (1.0f / seconds) * samplePeriod; }

    /** Jumps to a value, for when nothing has been heard yet that it must join smoothly. */
    void snapTo (float newValue) noexcept { value = newValue; }

    /** Moves one sample towards the target and returns the new value. */
    float next (float target) noexcept
    {
        value = std::max (value - step, std::min (value + step, target));
        return value;
    }

    float current() const noexcept { return value; }

private:
    float value = 0.0f;
    float step = std::numeric_limits<float>::infinity(); // until a time is set: no ramp
};

} // namespace looper

#include "looper/Engine.h"

#include <algorithm>
#include <limits>

namespace looper
{

float Fade::rateFromTime (float seconds) noexcept
{
    return 1.0f / seconds;
}

void Fade::update (float dt) noexcept
{
    value = std::max (value - fallRate * dt, std::min (value + riseRate * dt, target));
    gain = value;

    if (state == State::Releasing && value == 0.0f)
        state = State::Off;
}

void Fade::release() noexcept
{
    if (state == State::On)
        state = State::Releasing;

    target = 0.0f;
}

void Fade::restart() noexcept
{
    state = State::On;
    gain = 0.0f;
    target = 1.0f;
    value = 0.0f;
}

void Fade::setFull() noexcept
{
    state = State::On;
    gain = 1.0f;
    target = 1.0f;
    value = 1.0f;
}

void Fade::setSilent() noexcept
{
    state = State::Off;
    gain = 0.0f;
    target = 0.0f;
    value = 0.0f;
}

Engine::Engine (unsigned long bufferLength, unsigned long historySize)
    : buffer (bufferLength, 0.0f),
      operations (historySize),
      writeLevelRiseRate (std::numeric_limits<float>::infinity()),
      writeLevelFallRate (std::numeric_limits<float>::infinity())
{
}

} // namespace looper

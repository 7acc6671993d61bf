#include "callback/SpeedFlip.h"

#include <cmath>

namespace quillmoor
{

SpeedFlip::SpeedFlip (juce::RangedAudioParameter* speedParameter)
    : parameterHandOff (speedParameter, &SpeedFlip::turned, static_cast<float> (twice))
{
}

float SpeedFlip::turned (float item) noexcept
{
    return std::lround (item) == normal ? static_cast<float> (half) : static_cast<float> (normal);
}

void SpeedFlip::beginBlock() noexcept
{
    // A choice's value is its item's index; the hand-off keeps it inside the items.
    item = static_cast<int> (std::lround (parameterHandOff.blockValue (*value)));
    startItem = item;
    presses = 0;
}

void SpeedFlip::press() noexcept
{
    item = static_cast<int> (turned (static_cast<float> (item)));
    ++presses;
}

void SpeedFlip::restart() noexcept
{
    endBlock();
    beginBlock();
}

void SpeedFlip::endBlock() noexcept
{
    // The block's presses turn the value they started from, or one a host set meanwhile; presses
    // that come back to where they started post nothing, so that they leave a host's move of the
    // parameter in the meantime as it is.
    if (presses > 0 && item != startItem)
        parameterHandOff.postTurns (*value, presses);
}

} // namespace quillmoor

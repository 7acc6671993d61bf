#include "callback/ReverseFlip.h"

namespace quillmoor
{

ReverseFlip::ReverseFlip (juce::RangedAudioParameter* reverseParameter) : parameterHandOff (reverseParameter)
{
}

void ReverseFlip::beginBlock() noexcept
{
    // "On" is the choice's second item; past the items the parameter cannot go.
    backwards = parameterHandOff.blockValue (*value) >= 0.5f;
    turnedOver = false;
}

void ReverseFlip::press() noexcept
{
    backwards = !backwards;
    turnedOver = !turnedOver;
}

void ReverseFlip::restart() noexcept
{
    endBlock();
    beginBlock();
}

void ReverseFlip::endBlock() noexcept
{
    // Two presses cancel out and post nothing, so that they leave a host's move of the parameter
    // in the meantime as it is.
    if (turnedOver)
        parameterHandOff.postToggle (*value);
}

} // namespace quillmoor

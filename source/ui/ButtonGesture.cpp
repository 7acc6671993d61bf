/*
 * Turns the up and down of a window button into parameter writes, with `open` remembering between
 * calls whether a begun gesture still needs its end.
 */
#include "ui/ButtonGesture.h"

ButtonGesture::ButtonGesture (juce::RangedAudioParameter* parameterToMove) noexcept
    : parameter (parameterToMove)
{
}

ButtonGesture::~ButtonGesture()
{
    if (open)
        parameter->endChangeGesture();
}

void ButtonGesture::follow (bool down)
{
    if (parameter == nullptr)
        return;

    if (down && !open)
    {
        parameter->beginChangeGesture();
        open = true;
    }

    if (const auto value = down ? 1.0f : 0.0f; parameter->getValue() != value)
    {
        if (open)
            parameter->setValueNotifyingHost (value);
        else
            complete ([value] (juce::RangedAudioParameter& p) { p.setValueNotifyingHost (value); });
    }

    // Ended only after the 0 is written, so that the release is recorded too.
    if (!down && open)
    {
        parameter->endChangeGesture();
        open = false;
    }
}

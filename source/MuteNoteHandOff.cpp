/*
 * Holds one posted mute value in an atomic until a timer tick or a direct call to forward() moves
 * it into the parameter.
 */
#include "MuteNoteHandOff.h"

namespace quillmoor
{
namespace
{
constexpr int timerIntervalMs = 20;
} // namespace

MuteNoteHandOff::MuteNoteHandOff (juce::RangedAudioParameter* muteParameter) : parameter (muteParameter)
{
    startTimer (timerIntervalMs);
}

MuteNoteHandOff::~MuteNoteHandOff()
{
    stopTimer();
}

float MuteNoteHandOff::blockMute (const std::atomic<float>& parameterValue) const noexcept
{
    const auto posted = pending.load();
    return posted < 0.0f ? parameterValue.load() : posted;
}

void MuteNoteHandOff::post (float mute) noexcept
{
    pending.store (mute);
}

void MuteNoteHandOff::forward()
{
    auto wanted = pending.load();

    if (wanted < 0.0f || parameter == nullptr)
        return;

    // The parameter is set while the post still stands. Clearing first would let a block find
    // nothing pending and read the old mute.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (wanted));

    // A newer toggle posted meanwhile stays pending for the next call.
    pending.compare_exchange_strong (wanted, -1.0f);
}

void MuteNoteHandOff::cancel() noexcept
{
    pending.store (-1.0f);
}

void MuteNoteHandOff::timerCallback()
{
    forward();
}

} // namespace quillmoor

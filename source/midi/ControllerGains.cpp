#include "midi/ControllerGains.h"

namespace quillmoor
{
namespace
{
constexpr int timerIntervalMs = 20;
constexpr float nothingPending = -1.0f;
} // namespace

ControllerGains::ControllerGains (juce::RangedAudioParameter* feedback, juce::RangedAudioParameter* level)
    : parameters{ feedback, level }
{
    for (std::size_t g = 0; g < numGains; ++g)
    {
        pending[g].store (nothingPending);
        heard[g].store (parameters[g] != nullptr ? parameters[g]->convertFrom0to1 (parameters[g]->getValue())
                                                 : 1.0f);

        if (parameters[g] != nullptr)
            parameters[g]->addListener (this);
    }

    startTimer (timerIntervalMs);
}

ControllerGains::~ControllerGains()
{
    stopTimer();

    for (auto* p : parameters)
        if (p != nullptr)
            p->removeListener (this);
}

void ControllerGains::set (std::size_t gain, float v) noexcept
{
    heard[gain].store (v);
    pending[gain].store (v);
}

void ControllerGains::forward()
{
    for (std::size_t g = 0; g < numGains; ++g)
    {
        const auto wanted = pending[g].exchange (nothingPending);

        // Handed over only while it is still what the audio thread hears: else the parameter
        // has moved since, and its value is the newer.
        if (wanted < 0.0f || parameters[g] == nullptr || heard[g].load() != wanted)
            continue;

        forwarding.store (static_cast<int> (g));
        parameters[g]->setValueNotifyingHost (parameters[g]->convertTo0to1 (wanted));
        forwarding.store (-1);
    }
}

void ControllerGains::parameterValueChanged (int parameterIndex, float newValue)
{
    for (std::size_t g = 0; g < numGains; ++g)
    {
        if (parameters[g] == nullptr || parameters[g]->getParameterIndex() != parameterIndex)
            continue;

        // The hand-off's own value is older than a controller value that came while it ran.
        if (forwarding.load() == static_cast<int> (g) && pending[g].load() >= 0.0f)
            continue;

        heard[g].store (parameters[g]->convertFrom0to1 (newValue));
    }
}

void ControllerGains::timerCallback()
{
    forward();
}

} // namespace quillmoor

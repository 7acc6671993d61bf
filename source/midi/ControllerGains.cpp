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
        auto* parameter = parameters[g];

        if (parameter == nullptr)
            continue;

        const auto wanted = pending[g].exchange (nothingPending);
        const auto now = heard[g].load();
        const auto begin = [&] (float value)
        {
            forwardedValue.store (value);
            forwarding.store (static_cast<int> (g));
        };

        // Handed over only while it is still what the audio thread hears: else the parameter
        // has moved since, and its value is the newer.
        if (wanted >= 0.0f && now == wanted)
        {
            begin (wanted);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (wanted));
        }
        // Heard, and not the parameter's, with no controller's value behind it: the host's.
        else if (hostSetter && now != parameter->convertFrom0to1 (parameter->getValue()))
        {
            begin (now);
            hostSetter (parameter->getParameterIndex(), now);
        }

        forwarding.store (-1);
    }
}

void ControllerGains::parameterValueChanged (int parameterIndex, float newValue)
{
    for (std::size_t g = 0; g < numGains; ++g)
    {
        if (parameters[g] == nullptr || parameters[g]->getParameterIndex() != parameterIndex)
            continue;

        const auto value = parameters[g]->convertFrom0to1 (newValue);

        // The hand-off's own change: what is heard already holds it, or a newer value that came
        // while it ran.
        if (forwarding.load() == static_cast<int> (g) && value == forwardedValue.load())
            continue;

        heard[g].store (value);
    }
}

void ControllerGains::timerCallback()
{
    forward();
}

} // namespace quillmoor

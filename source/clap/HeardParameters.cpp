/*
 * Keeps an atomic copy of each parameter's plain value and carries changes between copy and
 * parameter in both directions. A listener call copies the parameter's new value into the atomic.
 * The timer, or a direct call of forward, hands an atomic that differs to the parameter through
 * the setter, and does nothing until a setter is given.
 */
#include "clap/HeardParameters.h"

namespace quillmoor
{
namespace
{
constexpr int timerIntervalMs = 20;

// As the processor's parameter state reads it: the parameter's value in its own range.
float plainValueOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}
} // namespace

HeardParameters::HeardParameters (const std::array<juce::RangedAudioParameter*, numParameters>& toHear)
    : parameters (toHear)
{
    for (std::size_t p = 0; p < numParameters; ++p)
    {
        // Stored before listening starts, so that this first value can't overwrite a newer one
        // from a listener call.
        heard[p].store (parameters[p] != nullptr ? plainValueOf (*parameters[p]) : 0.0f);

        if (parameters[p] != nullptr)
            parameters[p]->addListener (this);
    }

    startTimer (timerIntervalMs);
}

HeardParameters::~HeardParameters()
{
    stopTimer();

    for (auto* parameter : parameters)
        if (parameter != nullptr)
            parameter->removeListener (this);
}

std::array<std::atomic<float>*, numParameters> HeardParameters::values() noexcept
{
    std::array<std::atomic<float>*, numParameters> pointers{};

    for (std::size_t p = 0; p < numParameters; ++p)
        pointers[p] = parameters[p] != nullptr ? &heard[p] : nullptr;

    return pointers;
}

void HeardParameters::forward()
{
    if (!setParameter)
        return;

    for (std::size_t p = 0; p < numParameters; ++p)
    {
        auto* parameter = parameters[p];
        const auto value = heard[p].load();

        if (parameter == nullptr || value == plainValueOf (*parameter))
            continue;

        // The value goes in before the index, so that a listener call that sees the index compares
        // against the right value.
        forwardedValue.store (value);
        forwarding.store (static_cast<int> (p));
        setParameter (parameter->getParameterIndex(), value);
        forwarding.store (-1);
    }
}

void HeardParameters::parameterValueChanged (int parameterIndex, float)
{
    for (std::size_t p = 0; p < numParameters; ++p)
    {
        auto* parameter = parameters[p];

        if (parameter == nullptr || parameter->getParameterIndex() != parameterIndex)
            continue;

        const auto value = plainValueOf (*parameter);

        // If 0.5 is being handed over while the audio thread stores 0.7, copying the 0.5 back
        // would lose the 0.7.
        if (forwarding.load() == static_cast<int> (p) && value == forwardedValue.load())
            continue;

        heard[p].store (value);
    }
}

void HeardParameters::timerCallback()
{
    forward();
}

} // namespace quillmoor

#include "clap/ClapLooperProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// The CLAP's entry for the extensions' wrapper, in place of source/PluginFactory.cpp.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ClapLooperProcessor();
}

namespace
{
using quillmoor::numParameters;
using quillmoor::Parameter;

// Every parameter but feedback and level, whose heard values the controller gains keep.
std::array<juce::RangedAudioParameter*, numParameters> heardParametersOf (juce::AudioProcessor& processor)
{
    std::array<juce::RangedAudioParameter*, numParameters> parameters{};
    const auto& all = processor.getParameters();

    for (std::size_t p = 0; p < numParameters && p < static_cast<std::size_t> (all.size()); ++p)
        if (p != quillmoor::indexOf (Parameter::feedback) && p != quillmoor::indexOf (Parameter::level))
            parameters[p] = dynamic_cast<juce::RangedAudioParameter*> (all[static_cast<int> (p)]);

    return parameters;
}

// The sample an event's time names in the block the wrapper calls next: it hands on the events of
// a block before calling it, with no offset, and any past the block's end after it, offset by the
// block's length (those then come in the next block), and those of a block of no samples, which
// it never calls, with no offset (those come on the next block's first sample).
int sampleOf (std::uint32_t time, int sampleOffset) noexcept
{
    const auto sample = static_cast<std::int64_t> (time) - sampleOffset;
    return static_cast<int> (std::clamp<std::int64_t> (sample, 0, std::numeric_limits<int>::max()));
}
} // namespace

ClapLooperProcessor::ClapLooperProcessor() : heard (heardParametersOf (*this))
{
    for (std::size_t p = 0; p < numParameters; ++p)
    {
        clapIds[p].store (CLAP_INVALID_ID);
        cookies[p].store (nullptr);
    }

    const auto setter = [this] (int parameterIndex, float value) { setQuietly (parameterIndex, value); };
    heard.useSetter (setter);
    useHostSetter (setter);
    hearParametersFrom (heard.values());
}

ClapLooperProcessor::~ClapLooperProcessor()
{
    // The controller gains outlive this part of the processor.
    useHostSetter ({});
}

bool ClapLooperProcessor::supportsDirectEvent (std::uint16_t spaceId, std::uint16_t type)
{
    return spaceId == CLAP_CORE_EVENT_SPACE_ID && type == CLAP_EVENT_PARAM_VALUE;
}

std::optional<ClapLooperProcessor::Change>
ClapLooperProcessor::changeOf (const clap_event_param_value& event) noexcept
{
    // A host may give no cookie; the wrapper then finds the parameter by its ID.
    auto* variant = static_cast<JUCEParameterVariant*> (event.cookie);

    if (variant == nullptr)
        variant = findParameterByParameterId (event.param_id);

    if (variant == nullptr || variant->rangedParameter == nullptr || variant->processorParam == nullptr)
        return std::nullopt;

    const auto index = variant->processorParam->getParameterIndex();

    // A value that is no number would be ignored by the callback: it never reaches the parameter.
    if (index < 0 || static_cast<std::size_t> (index) >= numParameters || !std::isfinite (event.value))
        return std::nullopt;

    const auto p = static_cast<std::size_t> (index);
    clapIds[p].store (event.param_id, std::memory_order_relaxed);
    cookies[p].store (variant, std::memory_order_relaxed);

    // As the parameter holds it: in its range, a choice on the item its value rounds to.
    const auto& parameter = *variant->rangedParameter;
    const auto& range = parameter.getNormalisableRange();
    const auto inRange = juce::jlimit (range.start, range.end, static_cast<float> (event.value));
    return Change{ p, parameter.convertFrom0to1 (parameter.convertTo0to1 (inRange)) };
}

void ClapLooperProcessor::handleDirectEvent (const clap_event_header_t* event, int sampleOffset)
{
    if (event == nullptr || !supportsDirectEvent (event->space_id, event->type))
        return;

    if (const auto change = changeOf (*reinterpret_cast<const clap_event_param_value*> (event)))
        addParameterEvent (sampleOf (event->time, sampleOffset), change->parameter, change->value);
}

void ClapLooperProcessor::clap_direct_paramsFlush (const clap_input_events* in,
                                                   const clap_output_events*) noexcept
{
    // The wrapper has already handed the window's changes to the host. No block follows a flush,
    // so its parameter events set the parameters at once.
    const auto count = in != nullptr ? in->size (in) : 0u;

    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto* event = in->get (in, i);

        if (event == nullptr || !supportsDirectEvent (event->space_id, event->type))
            continue;

        const auto& change = *reinterpret_cast<const clap_event_param_value*> (event);

        if (const auto taken = changeOf (change))
            setQuietly (static_cast<int> (taken->parameter), taken->value);
    }
}

void ClapLooperProcessor::setQuietly (int parameterIndex, float value)
{
    if (parameterIndex < 0 || static_cast<std::size_t> (parameterIndex) >= numParameters)
        return;

    const auto p = static_cast<std::size_t> (parameterIndex);
    auto* cookie = cookies[p].load (std::memory_order_relaxed);

    // Only a parameter a host's event named has a value of the host's to hand over.
    if (cookie == nullptr)
        return;

    // The wrapper's own way in: it sets the parameter and tells its listeners, but not the host.
    clap_event_param_value event{};
    event.header.size = sizeof (event);
    event.header.time = 0;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = CLAP_EVENT_PARAM_VALUE;
    event.header.flags = 0;
    event.param_id = clapIds[p].load (std::memory_order_relaxed);
    event.cookie = cookie;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = static_cast<double> (value);
    handleParameterChange (&event);
}

void ClapLooperProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    heard.forward();
    forwardGains();
    LooperAudioProcessor::getStateInformation (destData);
}

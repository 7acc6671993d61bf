#pragma once

// A processor as the window will see it once the operations after the first eight are there: the
// plug-in's own parameters ("reverse", a choice that is an operation, "speed", a choice that is
// none, and "replace", "substitute", "insert" and "capture", momentary ones, among them); a later
// one the plug-in has already is its own. Everything else is forwarded to a real processor; the
// window's presses, levels and waits are recorded and set by the test.

#include "PluginProcessor.h"
#include "UiTestSupport.h"
#include "ui/ForwardingWindowLink.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

namespace uitest
{
class LaterOperations final : public ForwardingWindowLink
{
public:
    struct Press
    {
        std::size_t operation;
        bool down;
        float parameterThen; // the parameter's value when the press was handed over
    };

    explicit LaterOperations (const juce::StringArray& later = { "speed", "capture" })
        : ForwardingWindowLink (real), holder (layout (later)), state (holder.state)
    {
        // The operations the later parameters drive, numbered after the plug-in's own.
        auto next = quillmoor::numOperations;

        for (const auto* id : { "replace", "substitute", "insert", "capture" })
            if (!realHas (id))
                laterOperations[id] = next++;
    }

    std::map<juce::String, std::size_t> laterOperations;

    std::optional<std::size_t> operationOf (const juce::String& parameterID) const override
    {
        if (const auto found = laterOperations.find (parameterID); found != laterOperations.end())
            return found->second;

        return WindowLink::operationOf (parameterID);
    }

    juce::AudioProcessor& audioProcessor() noexcept override { return real; }
    juce::AudioProcessorValueTreeState& parameterState() noexcept override { return state; }

    float takeOperationLevel (std::size_t operation) noexcept override
    {
        return std::exchange (levels[operation], 0.0f);
    }

    float takeLoopPulse() noexcept override { return std::exchange (pulse, 0.0f); }
    bool pressWaits (std::size_t operation) const noexcept override
    {
        return (waiting >> operation & 1u) != 0;
    }

    void pressFromWindow (std::size_t operation, bool down) noexcept override
    {
        const auto* id = operation < quillmoor::numOperations
                             ? quillmoor::idOf (quillmoor::operationTable[operation].parameter)
                             : nullptr;

        for (const auto& [laterID, op] : laterOperations)
            if (op == operation)
                id = laterID.toRawUTF8();

        auto* parameter = id != nullptr ? state.getParameter (id) : nullptr;
        presses.push_back ({ operation, down, parameter != nullptr ? parameter->getValue() : -1.0f });
    }

    void flipMute() override
    {
        auto* mute = state.getParameter ("mute");
        mute->setValueNotifyingHost (1.0f - mute->getValue());
    }

    void flipReverse() override
    {
        auto* reverse = state.getParameter ("reverse");
        reverse->setValueNotifyingHost (1.0f - reverse->getValue());
        ++reverseFlips;
    }

    quillmoor::LoopSnapshot loopSnapshot() noexcept override { return {}; }

    float value (const char* id) { return state.getParameter (id)->getValue(); }

    std::vector<Press> presses;
    std::map<std::size_t, float> levels;
    float pulse = 0.0f;
    std::uint32_t waiting = 0;
    int reverseFlips = 0;

    /** Whether the plug-in's own parameter table has the parameter already. */
    static bool realHas (const char* id)
    {
        for (const auto& info : quillmoor::parameterTable)
            if (juce::String (info.id) == id)
                return true;

        return false;
    }

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout (const juce::StringArray& later)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;

        for (const auto& info : quillmoor::parameterTable)
        {
            const juce::ParameterID id{ info.id, info.versionHint };

            if (info.kind == quillmoor::ParameterKind::choice)
                l.add (std::make_unique<juce::AudioParameterChoice> (
                    id, info.name,
                    juce::StringArray (info.choices.begin(), static_cast<int> (info.choices.size())),
                    static_cast<int> (info.defaultValue)));
            else
                l.add (std::make_unique<juce::AudioParameterFloat> (
                    id, info.name, juce::NormalisableRange<float>(), info.defaultValue));
        }

        for (const auto* id : { "replace", "substitute", "insert", "capture" })
            if (later.contains (id) && !realHas (id))
                l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ id, 2 },
                                                                    juce::String (id).toUpperCase(),
                                                                    juce::NormalisableRange<float>(), 0.0f));

        return l;
    }

    LooperAudioProcessor real;
    // Only the parameter state's owner; it plays nothing.
    ParameterProcessor holder;
    juce::AudioProcessorValueTreeState& state;
};
} // namespace uitest

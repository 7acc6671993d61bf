#pragma once

#include "PluginProcessor.h"
#include "ProcessorProbe.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

// Small helpers shared by the processor tests: a prepared processor, parameter access by ID and
// block-wise processing of whole signals.
namespace harness
{
constexpr double sampleRate = 48000.0;

inline std::unique_ptr<LooperAudioProcessor> makeProcessor (int channels = 2, int maximumBlockSize = 512)
{
    auto processor = std::make_unique<LooperAudioProcessor>();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor->setBusesLayout (layout);
    processor->prepareToPlay (sampleRate, maximumBlockSize);
    return processor;
}

/** Sets a parameter to a value in its own range, as the window or a host would. */
inline void set (LooperAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameterState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** The presses waiting for the grid as the window sees them, one bit per operation. */
inline std::uint32_t waitingPresses (const LooperAudioProcessor& processor)
{
    std::uint32_t waiting = 0;

    for (std::size_t op = 0; op < quillmoor::numOperations; ++op)
        waiting |= processor.pressWaits (op) ? 1u << op : 0u;

    return waiting;
}

inline float get (LooperAudioProcessor& processor, const char* id)
{
    return processor.parameterState().getRawParameterValue (id)->load();
}

/** A parameter's default, in its own range, from the table. */
inline float defaultOf (const char* id)
{
    for (const auto& info : quillmoor::parameterTable)
        if (juce::String (info.id) == id)
            return info.defaultValue;

    return 0.0f;
}

inline juce::MidiMessage noteOn (int note, int channel = 1, juce::uint8 velocity = 100)
{
    return juce::MidiMessage::noteOn (channel, note, velocity);
}

inline juce::MidiMessage noteOff (int note, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, note);
}

/** Runs one block of the given channels in place, with the given MIDI events at sample 0. */
inline void processBlock (LooperAudioProcessor& processor, std::vector<std::vector<float>>& channels,
                          int start, int length, const std::vector<juce::MidiMessage>& midi = {})
{
    std::vector<float*> pointers;

    for (auto& channel : channels)
        pointers.push_back (channel.data() + start);

    juce::AudioBuffer<float> buffer (pointers.data(), static_cast<int> (pointers.size()), length);
    juce::MidiBuffer midiBuffer;

    for (const auto& message : midi)
        midiBuffer.addEvent (message, 0);

    processor.processBlock (buffer, midiBuffer);
}

/** Runs one block of the given channels in place, with the given MIDI events at their offsets. */
inline void processBlock (LooperAudioProcessor& processor, std::vector<std::vector<float>>& channels,
                          int start, int length, const std::vector<std::pair<int, juce::MidiMessage>>& midi)
{
    std::vector<float*> pointers;

    for (auto& channel : channels)
        pointers.push_back (channel.data() + start);

    juce::AudioBuffer<float> buffer (pointers.data(), static_cast<int> (pointers.size()), length);
    juce::MidiBuffer midiBuffer;

    for (const auto& [offset, message] : midi)
        midiBuffer.addEvent (message, offset);

    processor.processBlock (buffer, midiBuffer);
}

/** One silent sample through the processor; returns nothing, the engines' signals tell. */
inline void processSample (LooperAudioProcessor& processor, const std::vector<juce::MidiMessage>& midi = {})
{
    std::vector<std::vector<float>> channels (static_cast<size_t> (processor.getTotalNumInputChannels()),
                                              std::vector<float> (1, 0.0f));
    processBlock (processor, channels, 0, 1, midi);
}

/** A deterministic, non-repeating test signal in -0.5..0.5. */
inline std::vector<float> noise (size_t length, unsigned seed)
{
    std::vector<float> signal (length);
    auto state = seed * 2654435761u + 1u;

    for (auto& sample : signal)
    {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float> (state >> 8) / static_cast<float> (1u << 24) - 0.5f;
    }

    return signal;
}

/** A parameter move that lands on an exact sample: the block is split there. */
struct Cue
{
    int sample;
    const char* id;
    float value;
};

/** Runs whole signals through the processor in blocks of `blockSize`, split at every cue so
    each parameter move takes effect on its sample. Returns the output channels. */
inline std::vector<std::vector<float>> run (LooperAudioProcessor& processor,
                                            std::vector<std::vector<float>> channels, int blockSize,
                                            const std::vector<Cue>& cues)
{
    const auto length = static_cast<int> (channels.front().size());
    std::set<int> boundaries;

    for (int b = 0; b < length; b += blockSize)
        boundaries.insert (b);

    for (const auto& cue : cues)
        boundaries.insert (cue.sample);

    boundaries.insert (length);
    auto next = cues.begin();
    auto start = 0;

    for (auto end : boundaries)
    {
        if (end <= start)
            continue;

        for (; next != cues.end() && next->sample <= start; ++next)
            set (processor, next->id, next->value);

        processBlock (processor, channels, start, end - start);
        start = end;
    }

    return channels;
}

inline std::vector<std::vector<float>> run (LooperAudioProcessor& processor, const std::vector<float>& mono,
                                            int blockSize, const std::vector<Cue>& cues)
{
    return run (processor, std::vector<std::vector<float>>{ mono }, blockSize, cues);
}

/** A press of an operation parameter and its release `holdSamples` later. */
inline std::vector<Cue> tap (int sample, const char* id, int holdSamples = 1)
{
    return { { sample, id, 1.0f }, { sample + holdSamples, id, 0.0f } };
}

inline std::vector<Cue> join (std::initializer_list<std::vector<Cue>> parts)
{
    std::vector<Cue> cues;

    for (const auto& part : parts)
        cues.insert (cues.end(), part.begin(), part.end());

    std::stable_sort (cues.begin(), cues.end(),
                      [] (const Cue& a, const Cue& b) { return a.sample < b.sample; });
    return cues;
}
} // namespace harness

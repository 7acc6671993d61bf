#pragma once

#include "Script.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace quillmoor::render
{

struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
};

struct RenderResult
{
    juce::AudioBuffer<float> output;
    std::optional<ScriptError> error; // a script line the plug-in can't play
    juce::String failure;             // a plug-in fault not tied to a line
};

// How long a performance runs: its 'end'; else, without an input file or with events after the
// input's end, two seconds past the last event; else the input's length.
juce::int64 performanceLength (const Script& script, juce::int64 inputLength, bool inputIsFile,
                               double sampleRate);

// Plays the script against the input through the processor, splitting blocks at event samples
// so that every parameter change and MIDI note reaches the processor on the sample asked for:
// a host's parameter change (and a MIDI note, for a plug-in that reads notes per block) takes
// effect at the start of the next block. Input past its end is silence.
RenderResult renderPerformance (juce::AudioProcessor& processor, const Script& script,
                                const juce::AudioBuffer<float>& input, juce::int64 length,
                                const RenderSettings& settings,
                                const std::function<void (double)>& progress = {});

} // namespace quillmoor::render

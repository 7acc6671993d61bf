#pragma once

#include "Script.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace quillmoor::render
{

/** A song that plays from the performance's first sample at a steady tempo. */
struct Song
{
    double quartersPerMinute = 120.0;
    int meterNumerator = 4;
    int meterDenominator = 4;

    double barInSamples (double sampleRate) const
    {
        return 4.0 * meterNumerator / meterDenominator * 60.0 * sampleRate / quartersPerMinute;
    }
};

struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::optional<Song> song; // none: the plug-in gets no play head, as in a bare host
};

struct RenderResult
{
    juce::AudioBuffer<float> output;
    std::optional<ScriptError> error; // a script line the plug-in can't play
    juce::String failure;             // a plug-in fault not tied to a line
};

/** A hosted plug-in that takes a parameter's change on any sample of a block, as the CLAP takes
    its parameter events: the tool hands it each change with its sample instead of starting a
    block there, and a controller goes to it as MIDI on its sample without a block starting
    there either. */
class ChangesOnTheirSamples
{
public:
    virtual ~ChangesOnTheirSamples() = default;

    /** Before the block: the parameter takes the normalised value from the block's sample
        `offset` on. */
    virtual void setParameterAt (juce::AudioProcessorParameter& parameter, float normalisedValue,
                                 int offset) = 0;
};

// How long a performance runs: its 'end'; else, without an input file or with events after the
// input's end, two seconds past the last event; else the input's length.
juce::int64 performanceLength (const Script& script, juce::int64 inputLength, bool inputIsFile,
                               double sampleRate);

// Plays the script against the input through the processor, as a host does: MIDI notes sit in
// their block on their own sample, and blocks are split where a parameter changes, so that the
// change reaches the processor on the sample asked for (hosts apply a parameter's change at the
// start of a block), but for a processor that takes changes on their samples (see
// ChangesOnTheirSamples), whose blocks stay whole. With a song, the processor's play head gives
// its position at every block's first sample. Input past its end is silence.
RenderResult renderPerformance (juce::AudioProcessor& processor, const Script& script,
                                const juce::AudioBuffer<float>& input, juce::int64 length,
                                const RenderSettings& settings,
                                const std::function<void (double)>& progress = {});

} // namespace quillmoor::render

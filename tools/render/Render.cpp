#include "Render.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillmoor::render
{

namespace
{
// The song's position at the first sample of the block being played, worked out from the samples
// counted since its last change of tempo or place, as a host's transport does.
class SongPlayHead final : public juce::AudioPlayHead
{
public:
    SongPlayHead (const Song& s, double rate) : song (s), sampleRate (rate) {}

    juce::int64 sample = 0;

    double quarterAt (juce::int64 at) const
    {
        return fromQuarter +
               static_cast<double> (at - fromSample) * song.quartersPerMinute / (60.0 * sampleRate);
    }

    /** From `at` on the song goes at another tempo. */
    void changeTempo (juce::int64 at, double quartersPerMinute)
    {
        fromQuarter = quarterAt (at);
        fromSample = at;
        song.quartersPerMinute = quartersPerMinute;
    }

    /** On `at` the transport jumps to bar `bar`, beat `beat` (both from 1). */
    void locate (juce::int64 at, double bar, int beat)
    {
        const auto beatQuarters = 4.0 / song.meterDenominator;
        fromQuarter = (bar - 1.0) * beatQuarters * song.meterNumerator + (beat - 1) * beatQuarters;
        fromSample = at;
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto barQuarters = 4.0 * song.meterNumerator / song.meterDenominator;
        const auto quarters = quarterAt (sample);
        // A bar line that falls on this very sample has begun, whatever the division's rounding.
        const auto bar = std::floor (quarters / barQuarters + 1.0e-9);

        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (song.quartersPerMinute);
        info.setTimeSignature (TimeSignature{ song.meterNumerator, song.meterDenominator });
        info.setTimeInSamples (sample);
        info.setTimeInSeconds (static_cast<double> (sample) / sampleRate);
        info.setPpqPosition (quarters);
        info.setPpqPositionOfLastBarStart (bar * barQuarters);
        info.setBarCount (static_cast<juce::int64> (bar));
        return info;
    }

private:
    Song song;
    double sampleRate;
    double fromQuarter = 0.0;
    juce::int64 fromSample = 0;
};

bool movesTheSong (Action action)
{
    return action == Action::tempo || action == Action::locate;
}

juce::AudioProcessorParameter* findByDisplayName (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}
} // namespace

juce::int64 performanceLength (const Script& script, juce::int64 inputLength, bool inputIsFile,
                               double sampleRate)
{
    if (script.endSample)
        return *script.endSample;

    const auto last = script.events.empty() ? juce::int64{ 0 } : script.events.back().sample;

    // The input ends, the performance goes on: its events play over silence, as a looper does.
    if (inputIsFile && (script.events.empty() || last < inputLength))
        return inputLength;

    return last + static_cast<juce::int64> (2.0 * sampleRate);
}

RenderResult renderPerformance (juce::AudioProcessor& processor, const Script& script,
                                const juce::AudioBuffer<float>& input, juce::int64 length,
                                const RenderSettings& settings, const std::function<void (double)>& progress)
{
    RenderResult result;

    if (length > maximumLength)
    {
        result.failure = "the performance is longer than " + juce::String (maximumLength) + " samples";
        return result;
    }

    const auto inputChannels = input.getNumChannels();
    const auto layoutOf = [] (int count)
    {
        const auto set = count == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return layout;
    };

    // A format with fixed stereo ports (LV2) plays mono input on both sides; the left is kept.
    auto channels = inputChannels;

    if (!processor.setBusesLayout (layoutOf (channels)))
    {
        if (channels != 1 || !processor.setBusesLayout (layoutOf (2)))
        {
            result.failure =
                "the plug-in refuses " + juce::String (channels) + (channels == 1 ? " channel" : " channels");
            return result;
        }

        channels = 2;
    }

    // Resolve every parameter the script touches before any audio runs.
    std::array<juce::AudioProcessorParameter*, quillmoor::numParameters> parameters{};

    for (const auto& event : script.events)
    {
        if (movesTheSong (event.action))
        {
            if (!settings.song)
            {
                result.error =
                    ScriptError{ event.line,
                                 "'" + juce::String (event.action == Action::tempo ? "tempo" : "locate") +
                                     "' needs a song to move (--tempo)" };
                return result;
            }

            if (event.action == Action::locate && event.beat > settings.song->meterNumerator)
            {
                result.error =
                    ScriptError{ event.line, "beat " + juce::String (event.beat) + " is past the bar's " +
                                                 juce::String (settings.song->meterNumerator) + " beats" };
                return result;
            }
        }

        if (event.action != Action::setParameter)
            continue;

        auto& slot = parameters[static_cast<size_t> (event.parameterIndex)];

        if (slot == nullptr)
            slot = findByDisplayName (processor,
                                      parameterTable[static_cast<size_t> (event.parameterIndex)].name);

        if (slot == nullptr)
        {
            result.error = ScriptError{
                event.line,
                "the plug-in has no parameter \"" +
                    juce::String (parameterTable[static_cast<size_t> (event.parameterIndex)].name) + "\""
            };
            return result;
        }
    }

    std::optional<SongPlayHead> playHead;

    if (settings.song)
    {
        playHead.emplace (*settings.song, settings.sampleRate);
        processor.setPlayHead (&*playHead);
    }

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);

    const auto total = static_cast<int> (length);
    result.output.setSize (inputChannels, total);
    result.output.clear();

    juce::AudioBuffer<float> block (channels, settings.blockSize);
    juce::MidiBuffer midi;
    size_t next = 0;
    int position = 0;
    auto* onTheirSamples = dynamic_cast<ChangesOnTheirSamples*> (&processor);

    while (position < total)
    {
        // Blocks keep to the host's steady grid of blockSize samples, and also end where a
        // parameter changes or a controller moves (JUCE's VST3 hosting hands a controller to
        // the plug-in as a parameter, at the start of the block), unless the plug-in takes both
        // on their samples; the notes up to there go into the block.
        auto end = std::min ((position / settings.blockSize + 1) * settings.blockSize, total);

        // A change of the song's tempo or place ends the block in every format: the play head
        // tells the song at a block's first sample.
        for (auto e = next; e < script.events.size() && script.events[e].sample < end; ++e)
            if ((movesTheSong (script.events[e].action) ||
                 (onTheirSamples == nullptr && (script.events[e].action == Action::setParameter ||
                                                script.events[e].action == Action::controller))) &&
                script.events[e].sample > position)
                end = static_cast<int> (script.events[e].sample);

        for (; next < script.events.size() && script.events[next].sample < end; ++next)
        {
            const auto& event = script.events[next];
            const auto offset = static_cast<int> (event.sample - position);
            auto* parameter = event.action == Action::setParameter
                                  ? parameters[static_cast<size_t> (event.parameterIndex)]
                                  : nullptr;

            // As a format wrapper does: set the value and tell the parameter's listeners, through
            // which a processor's own parameter state follows; or hand the change on its sample.
            if (event.action == Action::tempo && playHead)
                playHead->changeTempo (event.sample, event.number);
            else if (event.action == Action::locate && playHead)
                playHead->locate (event.sample, event.number, event.beat);
            else if (parameter != nullptr && onTheirSamples != nullptr)
                onTheirSamples->setParameterAt (*parameter, event.value, offset);
            else if (parameter != nullptr)
                parameter->setValueNotifyingHost (event.value);
            else if (event.action == Action::noteOn)
                midi.addEvent (juce::MidiMessage::noteOn (event.channel, event.note, event.value), offset);
            else if (event.action == Action::noteOff)
                midi.addEvent (juce::MidiMessage::noteOff (event.channel, event.note), offset);
            else if (event.action == Action::controller)
                midi.addEvent (
                    juce::MidiMessage::controllerEvent (event.channel, event.note, event.controllerValue),
                    offset);
        }

        const auto count = end - position;
        block.setSize (channels, count, false, false, true);

        for (int channel = 0; channel < channels; ++channel)
        {
            const auto available = std::clamp (input.getNumSamples() - position, 0, count);

            if (available > 0)
                block.copyFrom (channel, 0, input, std::min (channel, inputChannels - 1), position,
                                available);

            if (available < count)
                block.clear (channel, available, count - available);
        }

        if (playHead)
            playHead->sample = position;

        processor.processBlock (block, midi);
        midi.clear();

        for (int channel = 0; channel < inputChannels; ++channel)
            result.output.copyFrom (channel, position, block, channel, 0, count);

        position = end;

        if (progress)
            progress (static_cast<double> (position) / static_cast<double> (total));
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return result;
}

} // namespace quillmoor::render

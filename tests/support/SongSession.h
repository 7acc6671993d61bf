#pragma once

#include "../timing/Song.h"
#include "PluginProcessor.h"
#include "ProcessorHarness.h"

#include <cmath>
#include <functional>
#include <vector>

// A performance against a host's song: the transport a play head gives, notes on their samples,
// and the input played block by block through a processor.
namespace songs
{

// A host's transport: a song playing from sample 0, or stopped; positions sent every block or,
// as Ardour sends them to an LV2, only when something changes (JUCE's LV2 client then gives none).
class SongHead final : public juce::AudioPlayHead
{
public:
    explicit SongHead (Song s) : song (s) {}

    Song song;
    juce::int64 sample = 0;
    bool playing = true;
    bool onlyOnChange = false;
    bool sentOnce = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (onlyOnChange && sentOnce)
            return {};

        const auto p = song.at (sample);
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (*p.quartersPerMinute);
        info.setPpqPosition (*p.quarterPosition);
        info.setTimeSignature (TimeSignature{ song.numerator, song.denominator });
        info.setTimeInSamples (sample);

        // JUCE's LV2 client gives the bar count, never the bar's start.
        const auto barQuarters = 4.0 * song.numerator / song.denominator;
        info.setBarCount (static_cast<juce::int64> (std::floor (*p.quarterPosition / barQuarters + 1.0e-9)));

        return info;
    }
};

struct Note
{
    juce::int64 sample;
    int note;
    bool on;
};

inline std::vector<Note> tap (juce::int64 sample, int note, juce::int64 hold = 0)
{
    return { { sample, note, true }, { sample + hold, note, false } };
}

inline std::vector<Note> join (std::initializer_list<std::vector<Note>> parts)
{
    std::vector<Note> notes;

    for (const auto& part : parts)
        notes.insert (notes.end(), part.begin(), part.end());

    std::stable_sort (notes.begin(), notes.end(),
                      [] (const Note& a, const Note& b) { return a.sample < b.sample; });
    return notes;
}

using Input = std::function<float (juce::int64)>;

/** Plays samples [from, from + length) in blocks of blockSize (stereo, the same input on both
    channels), the notes on their samples, telling the play head where each block starts (and
    that it has sent its position after the first). Returns the first channel's output. */
inline std::vector<float> play (LooperAudioProcessor& processor, juce::int64 from, juce::int64 length,
                                int blockSize, const std::vector<Note>& notes, SongHead* head,
                                const Input& input)
{
    std::vector<std::vector<float>> channels (2);
    std::vector<float> output;
    output.reserve (static_cast<std::size_t> (length));
    auto next = notes.begin();

    while (next != notes.end() && next->sample < from)
        ++next;

    for (auto start = from; start < from + length; start += blockSize)
    {
        const auto count = static_cast<int> (std::min<juce::int64> (blockSize, from + length - start));
        channels[0].resize (static_cast<std::size_t> (count));

        for (int k = 0; k < count; ++k)
            channels[0][static_cast<std::size_t> (k)] = input (start + k);

        channels[1] = channels[0];
        std::vector<float*> pointers{ channels[0].data(), channels[1].data() };
        juce::AudioBuffer<float> buffer (pointers.data(), 2, count);
        juce::MidiBuffer midi;

        for (; next != notes.end() && next->sample < start + count; ++next)
            midi.addEvent (next->on ? harness::noteOn (next->note) : harness::noteOff (next->note),
                           static_cast<int> (next->sample - start));

        if (head != nullptr)
            head->sample = start;

        processor.processBlock (buffer, midi);
        output.insert (output.end(), channels[0].begin(), channels[0].end());

        if (head != nullptr)
            head->sentOnce = true;
    }

    return output;
}

/** A seeded noise signal, the same sample for the same number whatever the blocks. */
inline Input noise (unsigned seed)
{
    return [seed] (juce::int64 sample)
    {
        auto state = static_cast<std::uint32_t> (sample) * 2654435761u + seed * 40503u + 1u;
        state ^= state >> 15;
        state *= 2246822519u;
        state ^= state >> 13;
        return static_cast<float> (state >> 8) / static_cast<float> (1u << 24) - 0.5f;
    };
}

/** The heard layer of the first engine. */
inline const looper::Operation& currentLayer (LooperAudioProcessor& processor)
{
    const auto& engine = ProcessorProbe (processor).engines()[0];
    return engine.operations[engine.current];
}

inline juce::int64 layerLength (LooperAudioProcessor& processor)
{
    const auto& layer = currentLayer (processor);
    return juce::int64{ layer.end } - layer.start + 1;
}

/** A processor prepared at the song's rate with its play head, Quantize and the trigger mode. */
inline std::unique_ptr<LooperAudioProcessor> processorFor (SongHead& head, float quantize, bool hold = false,
                                                           int maximumBlockSize = 512)
{
    auto processor = std::make_unique<LooperAudioProcessor>();
    processor->prepareToPlay (head.song.rate, maximumBlockSize);
    processor->setPlayHead (&head);
    harness::set (*processor, "quantize", quantize);
    harness::set (*processor, "triggerMode", hold ? 1.0f : 0.0f);
    return processor;
}
} // namespace songs

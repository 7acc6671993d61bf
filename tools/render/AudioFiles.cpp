#include "AudioFiles.h"

#include "wav/WavLayout.h"
#include "wav/WavWriter.h"

#include <cmath>
#include <fstream>

namespace quillmoor::render
{

std::optional<LoadedAudio> readWav (const juce::File& file, juce::String& error)
{
    if (file.isDirectory())
    {
        error = "is a directory";
        return std::nullopt;
    }

    if (!file.existsAsFile())
    {
        error = "no such file";
        return std::nullopt;
    }

    // The header is checked against the file and the limits before anything is allocated for
    // its samples; JUCE's reader only parses it.
    std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);
    const auto layout = wav::readLayout (stream);

    if (!layout)
    {
        error = "not a readable WAV file";
        return std::nullopt;
    }

    if (layout->channels < 1 || layout->channels > 2)
    {
        error = "has " + juce::String (layout->channels) + " channels; 1 or 2 are needed";
        return std::nullopt;
    }

    if (layout->sampleRate < lowestRate || layout->sampleRate > highestRate)
    {
        error = "its sample rate " + juce::String (layout->sampleRate) + " is outside " +
                juce::String (lowestRate) + " to " + juce::String (highestRate) + " Hz";
        return std::nullopt;
    }

    const auto fileBytes = static_cast<std::uint64_t> (file.getSize());

    // What the header claims against what follows it, in the header's own terms and then in the
    // reader's, which need not agree with a header that lies.
    const auto checkLength = [&] (std::uint64_t claimed, std::uint64_t frameBytes)
    {
        const auto held = fileBytes > layout->dataOffset ? (fileBytes - layout->dataOffset) / frameBytes : 0;

        if (claimed > held)
        {
            error = "could not be read to its end (its header claims " + juce::String (claimed) +
                    " samples, the file holds " + juce::String (held) + ")";
            return false;
        }

        if (claimed > static_cast<std::uint64_t> (maximumLength))
        {
            error = "lasts " + juce::String (static_cast<double> (claimed) / layout->sampleRate, 1) +
                    " s; at most " + juce::String (maximumLength) +
                    " samples (10 minutes at 48 kHz) are rendered";
            return false;
        }

        if (claimed == 0)
        {
            error = "holds no audio";
            return false;
        }

        return true;
    };

    const auto headerFrameBytes =
        std::max<std::uint64_t> (layout->blockAlign, layout->channels * ((layout->bitsPerSample + 7u) / 8u));

    if (headerFrameBytes == 0)
    {
        error = "not a readable WAV file";
        return std::nullopt;
    }

    if (!checkLength (layout->dataBytes / headerFrameBytes, headerFrameBytes))
        return std::nullopt;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr || reader->numChannels != layout->channels || reader->bitsPerSample < 8 ||
        reader->lengthInSamples < 0)
    {
        error = "not a readable WAV file";
        return std::nullopt;
    }

    if (!checkLength (static_cast<std::uint64_t> (reader->lengthInSamples),
                      static_cast<std::uint64_t> (reader->numChannels * (reader->bitsPerSample / 8))))
        return std::nullopt;

    LoadedAudio audio;
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize (static_cast<int> (reader->numChannels),
                           static_cast<int> (reader->lengthInSamples));

    if (!reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true))
    {
        error = "could not be read to its end";
        return std::nullopt;
    }

    return audio;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
               juce::String& error)
{
    std::ofstream stream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);

    if (!stream.is_open())
    {
        error = "cannot be written";
        return false;
    }

    if (!writeWav (stream, samples, sampleRate))
    {
        error = "could not be written to its end";
        return false;
    }

    return true;
}

bool writeWav (std::ostream& stream, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    return wav::writeFloat (stream, samples.getArrayOfReadPointers(), samples.getNumChannels(),
                            static_cast<std::uint64_t> (samples.getNumSamples()),
                            static_cast<std::uint32_t> (sampleRate));
}

juce::AudioBuffer<float> generateSignal (const juce::String& kind, int channels, juce::int64 length,
                                         double sampleRate)
{
    juce::AudioBuffer<float> buffer (channels, static_cast<int> (length));
    buffer.clear();
    const auto twoPi = juce::MathConstants<double>::twoPi;

    if (kind == "sine")
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto value = 0.5 * std::sin (twoPi * 220.0 * i / sampleRate);

            for (int channel = 0; channel < channels; ++channel)
                buffer.setSample (channel, i, static_cast<float> (value * (channel == 0 ? 1.0 : 0.8)));
        }

        return buffer;
    }

    // A minor pentatonic phrase, one note every 375 ms, each a decaying tone with two overtones.
    static constexpr double notes[] = { 57, 60, 62, 64, 67, 69, 67, 64 };
    const auto step = static_cast<int> (0.375 * sampleRate);
    const auto attack = 0.002 * sampleRate;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto index = i / step;
        const auto t = static_cast<double> (i % step);
        const auto frequency = 440.0 * std::pow (2.0, (notes[index % 8] - 69.0) / 12.0);
        const auto phase = twoPi * frequency * t / sampleRate;
        const auto envelope = std::min (1.0, t / attack) * std::exp (-6.0 * t / sampleRate);
        const auto tone = 0.3 * envelope *
                          (std::sin (phase) + 0.5 * std::sin (2.0 * phase) + 0.25 * std::sin (3.0 * phase)) /
                          1.75;
        const auto pan = index % 2 == 0 ? 0.35 : 0.65;

        buffer.setSample (0, i, static_cast<float> (tone * (channels == 1 ? 1.0 : 2.0 * (1.0 - pan))));

        if (channels > 1)
            buffer.setSample (1, i, static_cast<float> (tone * 2.0 * pan));
    }

    return buffer;
}

} // namespace quillmoor::render

#include "AudioFiles.h"

#include <cmath>

namespace quillmoor::render
{

std::optional<LoadedAudio> readWav (const juce::File& file, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "no such file";
        return std::nullopt;
    }

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
    {
        error = "not a readable WAV file";
        return std::nullopt;
    }

    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = "has " + juce::String (reader->numChannels) + " channels; 1 or 2 are needed";
        return std::nullopt;
    }

    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
    {
        error = "is too long";
        return std::nullopt;
    }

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
    const juce::TemporaryFile temporary (file);

    {
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr)
        {
            error = "cannot be written";
            return false;
        }

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
            stream.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), 32, {}, 0));

        if (writer == nullptr)
        {
            error = "cannot be written as WAV";
            return false;
        }

        stream.release(); // the writer owns it now

        if (!writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()) || !writer->flush())
        {
            error = "could not be written to its end";
            return false;
        }
    }

    if (!temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot be replaced";
        return false;
    }

    return true;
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

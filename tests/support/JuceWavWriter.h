#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace testsupport
{
/** JUCE's own WAV writer onto `file`, or null: files such as a user might bring, written by
    another program than the plug-in. JUCE 8 takes the stream and the format in one options
    object, JUCE 7 a raw stream that the writer owns once it exists. */
inline std::unique_ptr<juce::AudioFormatWriter> juceWavWriter (const juce::File& file, double rate,
                                                               int channels, int bits)
{
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return nullptr;

    juce::WavAudioFormat format;
#if JUCE_MAJOR_VERSION >= 8
    std::unique_ptr<juce::OutputStream> out (std::move (stream));
    return format.createWriterFor (
        out,
        juce::AudioFormatWriterOptions{}.withSampleRate (rate).withNumChannels (channels).withBitsPerSample (
            bits));
#else
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), bits, {}, 0));

    if (writer != nullptr)
        stream.release();

    return writer;
#endif
}
} // namespace testsupport

/*
 * Reads a WAV file into a loop image of one layer, and writes one layer of an image out as a WAV
 * file. Reading cuts a file that is too long and blends what follows the cut into the loop's
 * start, so that the end runs on into the start. Writing fills a temporary file first and then
 * moves it over the target. Both report a failure as text, which write leaves empty on success.
 */
#include "keeper/LoopAudioFile.h"

#include "wav/WavWriter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

namespace
{
juce::String named (const juce::File& file)
{
    return "\"" + file.getFileName() + "\"";
}

// The system's reason, for a message that ends with it.
juce::String because (int error)
{
    return error != 0 ? ": " + juce::String (std::strerror (error)) : juce::String();
}
} // namespace

LoopAudioFile::Loaded LoopAudioFile::read (const juce::File& file, std::int64_t longestLoop, double playRate,
                                           float fadeSeconds)
{
    Loaded loaded;
    // Clears the image too, so that a failure after the samples were allocated hands back no
    // half-filled loop.
    const auto fail = [&loaded, &file] (const juce::String& why)
    {
        loaded.image = {};
        loaded.error = named (file) + " " + why;
        return loaded;
    };

    if (!file.existsAsFile())
        return fail ("was not found.");

    juce::WavAudioFormat format;
    // The format takes over the released stream and, given true, deletes it when it can't make a
    // reader.
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return fail ("could not be read as a WAV file.");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        return fail ("has " + juce::String (reader->numChannels) + " channels; a loop has one or two.");

    if (reader->lengthInSamples <= 0)
        return fail ("holds no samples.");

    const auto fileRate = reader->sampleRate;

    if (!(fileRate > 0.0) || !std::isfinite (fileRate))
        return fail ("has no sample rate.");

    // The longest loop at the rate it will play at, in the file's samples; then what follows it,
    // for the seam.
    const auto rateRatio = playRate > 0.0 ? fileRate / playRate : 1.0;
    // The limit is the same time at either rate: 480000 samples at a play rate of 48000 are 441000
    // in a file at 44100.
    const auto longest = std::max<juce::int64> (
        1, static_cast<juce::int64> (std::floor (static_cast<double> (longestLoop) * rateRatio)));
    const auto length = std::min (reader->lengthInSamples, longest);
    const auto fade = static_cast<juce::int64> (std::ceil (static_cast<double> (fadeSeconds) * fileRate));
    // Only a file that gets cut has samples to blend: with a length of 441000 and a fade of 441, a
    // file of 441100 samples gives a count of 441100, not 441441.
    const auto count =
        reader->lengthInSamples > length ? std::min (reader->lengthInSamples, length + fade) : length;

    if (count > std::numeric_limits<int>::max())
        return fail ("is too long.");

    auto& image = loaded.image;
    image.channels = static_cast<int> (reader->numChannels);
    image.sampleRate = fileRate;
    std::array<float*, 2> channels{};

    for (int c = 0; c < image.channels; ++c)
    {
        auto& samples = image.samples[static_cast<std::size_t> (c)];
        samples.assign (static_cast<std::size_t> (count), 0.0f);
        channels[static_cast<std::size_t> (c)] = samples.data();
    }

    if (!reader->read (channels.data(), image.channels, 0, static_cast<int> (count)))
        return fail ("could not be read to its end.");

    // Zero when nothing was cut; otherwise no more than was read past the cut, nor than half the
    // loop.
    const auto seam = std::min (count - length, length / 2);

    for (int c = 0; c < image.channels; ++c)
    {
        auto& samples = image.samples[static_cast<std::size_t> (c)];

        // Done before the blend, which would otherwise spread a NaN from the tail into the loop's
        // start.
        for (auto& sample : samples)
            if (!std::isfinite (sample))
                sample = 0.0f;

        for (juce::int64 j = 0; j < seam; ++j)
        {
            // Weighs the samples past the cut, falling along the seam: a seam of 3 gives 0.75, 0.5
            // and 0.25. The first sample is thus mostly the one that followed the loop's last.
            const auto a = static_cast<float> (seam - j) / static_cast<float> (seam + 1);
            auto& s = samples[static_cast<std::size_t> (j)];
            s = a * samples[static_cast<std::size_t> (length + j)] + (1.0f - a) * s;
        }

        samples.resize (static_cast<std::size_t> (length));
    }

    image.numLayers = 1;
    image.layers[0] = { looper::LayerType::Record, length };
    return loaded;
}

juce::String LoopAudioFile::write (const juce::File& file, const looper::LoopImage& image, std::size_t layer)
{
    if (layer >= image.numLayers || image.channels < 1 || !(image.sampleRate > 0.0))
        return "There is no loop to export.";

    const auto offset = static_cast<std::size_t> (image.offsetOf (layer));
    std::array<const float*, 2> channels{};

    for (int c = 0; c < image.channels; ++c)
        channels[static_cast<std::size_t> (c)] = image.samples[static_cast<std::size_t> (c)].data() + offset;

    const auto folder = file.getParentDirectory();

    // JUCE's TemporaryFile moves the new file over an empty folder as over a file.
    if (file.isDirectory())
        return named (file) + " could not be written: it is a folder.";

    if (!folder.exists())
        return named (file) + " could not be written: there is no folder " + folder.getFullPathName() + ".";

    // The project's own writer: a 32-bit float WAV, WAVE_FORMAT_EXTENSIBLE.
    const juce::TemporaryFile temporary (file);
    bool written = false;
    int failure = 0;

    {
        // Successful calls don't reset errno, so an old error could otherwise be given as the
        // reason.
        errno = 0;
        std::ofstream stream (temporary.getFile().getFullPathName().toStdString(), std::ios::binary);
        written = stream.is_open() &&
                  wav::writeFloat (stream, channels.data(), image.channels,
                                   static_cast<std::uint64_t> (image.layers[layer].length),
                                   static_cast<std::uint32_t> (std::lround (image.sampleRate))) &&
                  stream.flush().good();
        // Taken before the stream closes, which could change errno.
        failure = written ? 0 : errno;
    }

    if (!written)
        return named (file) + " could not be written" + because (failure) + ".";

    errno = 0;

    // The stream's block has ended, so the temporary file is closed before it is moved.
    if (!temporary.overwriteTargetFileWithTemporary())
        return named (file) + " could not be replaced" + because (errno) + ".";

    return {};
}

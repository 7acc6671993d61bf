/*
 * Round-trips loops through WAV files on disk and pins what LoopAudioFile::read gives back for
 * good, broken, overlong and non-finite data. Files come from two sources: LoopAudioFile::write
 * for the round trips, and JUCE's own writer for files made elsewhere. Each test works in a
 * temporary folder of its own, so names can repeat between tests. The result of a read carries an
 * error text beside the image, and the tests check the two together.
 */
#include <gtest/gtest.h>

#include "../support/JuceWavWriter.h"

#include <cmath>
#include <limits>

#include "keeper/LoopAudioFile.h"

namespace
{
// Length limit handed to read together with a rate: 48,000 samples at 48 kHz is one second, and a
// file at another rate is held to the same time, not to the same number of samples.
constexpr std::int64_t longest = 48000;

struct Folder
{
    juce::TemporaryFile directory;

    Folder() { directory.getFile().createDirectory(); }
    // The destructor body runs before the member is destroyed, so the path is still valid here,
    // and the files inside go with the folder.
    ~Folder() { directory.getFile().deleteRecursively(); }

    juce::File file (const char* name) const { return directory.getFile().getChildFile (name); }
};

// Channel c runs at c + 1 times the base frequency, so swapped or duplicated channels would fail a
// comparison. The added steps of 1.0e-7 are finer than one step of 24-bit audio (about 1.2e-7), so
// exact equality after a round trip needs float samples in the file.
looper::LoopImage loop (int channels, std::int64_t length, double rate)
{
    looper::LoopImage image;
    image.channels = channels;
    image.sampleRate = rate;
    image.numLayers = 1;
    image.layers[0] = { looper::LayerType::Record, length };

    for (int c = 0; c < channels; ++c)
        for (std::int64_t n = 0; n < length; ++n)
            image.samples[static_cast<std::size_t> (c)].push_back (
                static_cast<float> (std::sin (0.01 * static_cast<double> (n * (c + 1)))) * 0.9f +
                1.0e-7f * static_cast<float> (n % 7));

    return image;
}

/** Writes a WAV with JUCE directly: the files a user might drop. */
void writeWav (const juce::File& file, int channels, int length, double rate, int bits, float value = 0.5f)
{
    // A length of 0 still gets a buffer of one sample; the write below passes the real length, so
    // the file ends up with no samples.
    juce::AudioBuffer<float> buffer (channels, std::max (length, 1));
    buffer.clear();

    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < length; ++n)
            buffer.setSample (c, n, value * static_cast<float> (std::sin (0.05 * n)));

    auto writer = testsupport::juceWavWriter (file, rate, channels, bits);
    // A fatal assertion leaves only this helper, not the test that called it, and it needs a
    // function returning void.
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
}
} // namespace

TEST (LoopAudioFile, AnExportedLoopReadsBackAsTheSameSamples)
{
    Folder folder;

    for (int channels : { 1, 2 })
    {
        const auto file = folder.file (channels == 1 ? "mono.wav" : "stereo.wav");
        const auto image = loop (channels, 30000, 44100.0);
        // An empty string from write means success, so a failure prints its reason here.
        ASSERT_EQ (LoopAudioFile::write (file, image, 0), "");

        const auto loaded = LoopAudioFile::read (file, longest, 44100.0, 0.0025f);
        ASSERT_TRUE (loaded.ok()) << loaded.error;
        EXPECT_EQ (loaded.image.channels, channels);
        EXPECT_EQ (loaded.image.sampleRate, 44100.0);
        ASSERT_EQ (loaded.image.numLayers, 1u);
        ASSERT_EQ (loaded.image.layers[0].length, 30000);

        // Comparing whole vectors checks their sizes too: the store read back must hold exactly
        // the 30,000 samples, with no padding after them.
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ (loaded.image.samples[static_cast<std::size_t> (c)],
                       image.samples[static_cast<std::size_t> (c)]);
    }

    // The second layer of a history is what gets written when asked for.
    auto history = loop (1, 100, 48000.0);
    // The 100 samples are split into layers of 40 and 60 that lie end to end, so layer 1 starts at
    // sample 40. The file must hold 60 samples, the first equal to samples[0][40].
    history.numLayers = 2;
    history.layers[0].length = 40;
    history.layers[1] = { looper::LayerType::Overdub, 60 };
    const auto file = folder.file ("second.wav");
    ASSERT_EQ (LoopAudioFile::write (file, history, 1), "");
    const auto second = LoopAudioFile::read (file, longest, 48000.0, 0.0025f);
    ASSERT_EQ (second.image.layers[0].length, 60);
    EXPECT_EQ (second.image.samples[0].front(), history.samples[0][40]);
}

TEST (LoopAudioFile, ABadFileSaysWhyAndGivesNothing)
{
    Folder folder;
    folder.file ("text.wav").replaceWithText ("not audio at all");
    writeWav (folder.file ("six.wav"), 6, 100, 48000.0, 16);
    writeWav (folder.file ("empty.wav"), 2, 0, 48000.0, 16);

    // A WAV whose data stops short of what its header promises.
    writeWav (folder.file ("whole.wav"), 1, 1000, 48000.0, 16);
    juce::MemoryBlock bytes;
    folder.file ("whole.wav").loadFileAsData (bytes);
    // The whole file has 2,000 bytes of samples (1,000 of 2 bytes) after at least 44 bytes of
    // headers, so the first 60 bytes keep at most 8 samples.
    folder.file ("cut.wav").replaceWithData (bytes.getData(), 60);

    struct Case
    {
        const char* name;
        // Only the start of the error is compared, so a message may go on after this text.
        const char* says;
    };

    const Case cases[] = { { "missing.wav", "\"missing.wav\" was not found." },
                           { "text.wav", "\"text.wav\" could not be read as a WAV file." },
                           { "six.wav", "\"six.wav\" has 6 channels; a loop has one or two." },
                           { "empty.wav", "\"empty.wav\" holds no samples." },
                           { "cut.wav", "\"cut.wav\" could not be read as a WAV file." } };

    for (const auto& c : cases)
    {
        const auto loaded = LoopAudioFile::read (folder.file (c.name), longest, 48000.0, 0.0025f);
        EXPECT_TRUE (loaded.error.startsWith (c.says)) << c.name << ": " << loaded.error;
        EXPECT_TRUE (loaded.image.isEmpty()) << c.name;
        // The sample store is checked apart from isEmpty, so a failed read may not leave part of a
        // file behind.
        EXPECT_TRUE (loaded.image.samples[0].empty()) << c.name;
    }
}

TEST (LoopAudioFile, AFileLongerThanTheLongestLoopIsCutWithoutAClick)
{
    Folder folder;
    // Three seconds at 96 kHz, for a longest loop of one second at 48 kHz: 96,000 samples of
    // the file are kept, and what follows them fades into the beginning.
    const auto file = folder.file ("long.wav");
    writeWav (file, 2, 288000, 96000.0, 24);

    const auto loaded = LoopAudioFile::read (file, longest, 48000.0, 0.0025f);
    ASSERT_TRUE (loaded.ok()) << loaded.error;
    ASSERT_EQ (loaded.image.layers[0].length, 96000);
    EXPECT_EQ (loaded.image.samples[1].size(), 96000u);

    const auto& samples = loaded.image.samples[0];
    float largest = 0.0f;

    // The modulo makes the last step run from the final sample back to the first, which is the
    // seam where a cut loop would click.
    for (std::size_t n = 0; n < samples.size(); ++n)
        largest = std::max (largest, std::abs (samples[(n + 1) % samples.size()] - samples[n]));

    // The sine steps by at most 0.025 a sample; the cut unfaded steps by about 0.45.
    EXPECT_LT (largest, 0.03f);
}

TEST (LoopAudioFile, SamplesThatAreNotNumbersAreReadAsSilence)
{
    Folder folder;
    auto image = loop (1, 10, 48000.0);
    image.samples[0][3] = std::numeric_limits<float>::quiet_NaN();
    image.samples[0][4] = std::numeric_limits<float>::infinity();
    const auto file = folder.file ("odd.wav");
    ASSERT_EQ (LoopAudioFile::write (file, image, 0), "");

    const auto loaded = LoopAudioFile::read (file, longest, 48000.0, 0.0025f);
    ASSERT_TRUE (loaded.ok());
    // The bad samples are replaced one by one: 3 and 4 become zero while their neighbour 5 keeps
    // its exact value.
    EXPECT_EQ (loaded.image.samples[0][3], 0.0f);
    EXPECT_EQ (loaded.image.samples[0][4], 0.0f);
    EXPECT_EQ (loaded.image.samples[0][5], image.samples[0][5]);
}

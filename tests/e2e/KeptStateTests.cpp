// A song saved and reopened from scripts: quillmoor-render --state-out after a performance,
// then --state-in with nothing to play, through each built format. The loop plays exactly, or
// resampled when the song is reopened at another rate.

#include "../support/RateChanges.h"
#include "E2eSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int loopLength = 4800; // the loop: 100 ms at 48 kHz, recorded from recordStart on
constexpr int recordStart = 1000;
constexpr int settled = 200; // past every 2.5 ms (120-sample) fade

using Format = e2e::BuiltFormat;

class KeptState : public testing::TestWithParam<Format>
{
};

TEST_P (KeptState, ASavedSongReopensWithItsLoop)
{
    const auto& format = GetParam();
    const e2e::ScratchDirectory directory;

    // A take of noise, then silence.
    auto take = e2e::noise (2, recordStart + loopLength + 3000, 5);
    take.clear (recordStart + loopLength, 3000);
    e2e::writeWav (directory.file ("take.wav"), take);
    ASSERT_TRUE (directory.file ("record.txt")
                     .replaceWithText (std::to_string (recordStart) + "smp tap record\n" +
                                       std::to_string (recordStart + loopLength) + "smp tap record\n"));

    const juce::StringArray plugin{ "--format", format.name, "--plugin", format.file.getFullPathName() };
    auto first =
        juce::StringArray{ "record.txt", "-i", "take.wav", "-o", "first.wav", "--state-out", "song.state" };
    first.addArray (plugin);
    const auto recorded = e2e::runTool (first, directory);
    ASSERT_EQ (recorded.exitCode, 0) << recorded.output;
    ASSERT_TRUE (directory.file ("song.state").existsAsFile());

    // Reopened, with nothing pressed and silence coming in.
    juce::AudioBuffer<float> quiet (2, 4 * loopLength);
    quiet.clear();
    e2e::writeWav (directory.file ("quiet.wav"), quiet);
    ASSERT_TRUE (directory.file ("nothing.txt").replaceWithText ("# nothing pressed\n"));
    auto second =
        juce::StringArray{ "nothing.txt", "-i", "quiet.wav", "-o", "second.wav", "--state-in", "song.state" };
    second.addArray (plugin);
    const auto reopened = e2e::runTool (second, directory);
    ASSERT_EQ (reopened.exitCode, 0) << reopened.output;
    EXPECT_TRUE (reopened.assertions.isEmpty()) << reopened.assertions.joinIntoString ("\n");

    // The loop from its start, round and round: the take, but for its seam's first fade.
    const auto out = e2e::readWav (directory.file ("second.wav"));
    ASSERT_EQ (out.getNumSamples(), 4 * loopLength);

    for (int channel = 0; channel < 2; ++channel)
        for (int n = settled; n < 4 * loopLength; ++n)
        {
            const auto k = n % loopLength;

            if (k < settled)
                continue;

            ASSERT_EQ (out.getSample (channel, n), take.getSample (channel, recordStart + k))
                << "channel " << channel << ", sample " << n;
        }
}

TEST_P (KeptState, ASongSavedAtOneRateReopensAtAnotherWithItsLoopResampled)
{
    const auto& format = GetParam();
    const e2e::ScratchDirectory directory;
    const juce::StringArray plugin{ "--format", format.name, "--plugin", format.file.getFullPathName() };

    // Half a second of a 441 Hz sine recorded at each rate: 220.5 cycles.
    for (const auto rate : { 44100, 48000 })
    {
        const auto loop = rate / 2;
        juce::AudioBuffer<float> take (2, loop + 2 * recordStart);

        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < take.getNumSamples(); ++n)
                take.setSample (channel, n, ratechanges::sineAt (static_cast<std::size_t> (n), rate));

        const auto name = juce::String (rate);
        e2e::writeWav (directory.file ("take" + name + ".wav"), take, rate);
        ASSERT_TRUE (directory.file ("record" + name + ".txt")
                         .replaceWithText (std::to_string (recordStart) + "smp tap record\n" +
                                           std::to_string (recordStart + loop) + "smp tap record\n"));
        auto save = juce::StringArray{ "record" + name + ".txt", "-i",          "take" + name + ".wav", "-o",
                                       "first" + name + ".wav",  "--state-out", name + ".state" };
        save.addArray (plugin);
        const auto saved = e2e::runTool (save, directory);
        ASSERT_EQ (saved.exitCode, 0) << saved.output;
    }

    ASSERT_TRUE (directory.file ("nothing.txt").replaceWithText ("# nothing pressed\n"));

    for (const auto& [from, played] :
         { std::pair{ 48000, 44100 }, std::pair{ 44100, 48000 }, std::pair{ 48000, 96000 } })
    {
        SCOPED_TRACE (testing::Message() << "saved at " << from << " Hz, reopened at " << played << " Hz");
        juce::AudioBuffer<float> quiet (2, 2 * played);
        quiet.clear();
        e2e::writeWav (directory.file ("quiet.wav"), quiet, played);
        auto reopen = juce::StringArray{ "nothing.txt",
                                         "-i",
                                         "quiet.wav",
                                         "-o",
                                         "reopened.wav",
                                         "--state-in",
                                         juce::String (from) + ".state" };
        reopen.addArray (plugin);
        const auto reopened = e2e::runTool (reopen, directory);
        ASSERT_EQ (reopened.exitCode, 0) << reopened.output;

        // From the first sample at its pitch: the rising zero crossings of two seconds, 882 at
        // 441 Hz, ...
        const auto out = e2e::readWav (directory.file ("reopened.wav"));
        ASSERT_EQ (out.getNumSamples(), 2 * played);

        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_NEAR (ratechanges::risingCrossings (out.getReadPointer (channel),
                                                       static_cast<std::size_t> (out.getNumSamples())),
                         882, 2)
                << "channel " << channel;

            // ... and as long in seconds: each pass repeats the one before.
            const auto loop = played / 2;

            for (int n = loop; n < 2 * loop; ++n)
                ASSERT_NEAR (out.getSample (channel, n + loop), out.getSample (channel, n), 1.0e-6f)
                    << "channel " << channel << ", sample " << n;
        }
    }
}

TEST_P (KeptState, ALoopRecordedOnTheBarsReopensInPhaseWithASongPlayingElsewhere)
{
    const auto& format = GetParam();
    const e2e::ScratchDirectory directory;
    const juce::StringArray plugin{ "--format", format.name, "--plugin", format.file.getFullPathName(),
                                    "--tempo",  "120" };

    // At 120 BPM a quarter is 24,000 samples: two bars of noise from bar 2 (sample 96,000), both
    // presses a bar early, waiting for their lines.
    constexpr int quarter = 24000;
    auto take = e2e::noise (2, 14 * quarter, 9);
    e2e::writeWav (directory.file ("take.wav"), take);
    ASSERT_TRUE (directory.file ("record.txt")
                     .replaceWithText ("0 set quantize Bar\n0.5 tap record\n5 tap record\n7 end\n"));
    auto first =
        juce::StringArray{ "record.txt", "-i", "take.wav", "-o", "first.wav", "--state-out", "song.state" };
    first.addArray (plugin);
    const auto recorded = e2e::runTool (first, directory);
    ASSERT_EQ (recorded.exitCode, 0) << recorded.output;

    // Reopened with the song playing from bar 7 and its second beat (quarter 25).
    juce::AudioBuffer<float> quiet (2, 4 * quarter);
    quiet.clear();
    e2e::writeWav (directory.file ("quiet.wav"), quiet);
    ASSERT_TRUE (directory.file ("there.txt").replaceWithText ("0 locate 7.2\n"));
    auto second =
        juce::StringArray{ "there.txt", "-i", "quiet.wav", "-o", "second.wav", "--state-in", "song.state" };
    second.addArray (plugin);
    const auto reopened = e2e::runTool (second, directory);
    ASSERT_EQ (reopened.exitCode, 0) << reopened.output;

    // Past the first block and the crossfades, each sample is the take's at the same place of the
    // two bars: quarter 25 is 21 quarters after the loop's start at quarter 4, five into a pass.
    const auto out = e2e::readWav (directory.file ("second.wav"));
    ASSERT_EQ (out.getNumSamples(), 4 * quarter);

    for (int channel = 0; channel < 2; ++channel)
        for (int n = 2000; n < out.getNumSamples(); ++n)
        {
            // The seam's fade is blended as it was recorded.
            if ((5 * quarter + n) % (8 * quarter) < settle)
                continue;

            ASSERT_EQ (out.getSample (channel, n),
                       take.getSample (channel, 4 * quarter + (5 * quarter + n) % (8 * quarter)))
                << "channel " << channel << ", sample " << n;
        }
}

INSTANTIATE_TEST_SUITE_P (Formats, KeptState, testing::ValuesIn (e2e::builtFormats()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace

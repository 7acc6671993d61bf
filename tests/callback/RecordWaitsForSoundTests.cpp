// With "Record waits for sound" on, a record press arms the looper, and the recording begins at the
// first sample that loud, with 5 ms of the input before it.

#include "../support/SongSession.h"

#include <gtest/gtest.h>

namespace
{
using quillmoor::TimingSetting;
using songs::join;
using songs::SongHead;
using songs::tap;

constexpr std::uint32_t recordBit = 1u;
constexpr juce::int64 preRoll = 240; // 5 ms at 48 kHz

// Silence (or noise of the given level) until `soundAt`, then noise at 0.25 to 0.5.
songs::Input soundFrom (juce::int64 soundAt, float floor = 0.0f)
{
    const auto noise = songs::noise (31);
    return [=] (juce::int64 sample)
    {
        const auto n = noise (sample);
        return sample < soundAt ? floor * n / 0.5f : (n < 0.0f ? n - 0.25f : n + 0.25f) * 0.67f;
    };
}

std::unique_ptr<LooperAudioProcessor> waitingFor (int thresholdDb, bool hold = false)
{
    auto processor = harness::makeProcessor();
    processor->setTimingSetting (TimingSetting::recordThresholdDb, thresholdDb);
    harness::set (*processor, "triggerMode", hold ? 1.0f : 0.0f);
    return processor;
}

bool recording (LooperAudioProcessor& processor)
{
    const auto& engine = ProcessorProbe (processor).engines()[0];
    return !engine.empty && songs::currentLayer (processor).isCapturing();
}
} // namespace

TEST (RecordWaitsForSound, SilenceAndNoiseBelowTheThresholdKeepItWaitingWithRecordsLightShowingIt)
{
    // -60 dBFS is 0.001; noise reaching 0.0009 never passes it, nor silence.
    for (const auto floor : { 0.0f, 0.0009f })
    {
        SCOPED_TRACE (floor);
        auto processor = waitingFor (-60);
        songs::play (*processor, 0, 200'000, 512, tap (1000, 60), nullptr, soundFrom (1'000'000, floor));

        EXPECT_TRUE (ProcessorProbe (*processor).engines()[0].empty);
        EXPECT_EQ (harness::waitingPresses (*processor) & recordBit, recordBit);

        // The display tells what it waits for.
        const auto shown = processor->loopSnapshot();
        EXPECT_EQ (shown.state, quillmoor::LoopState::armed);
        EXPECT_EQ (shown.wait, quillmoor::WaitKind::sound);
    }
}

TEST (RecordWaitsForSound, TheRecordingBeginsFiveMillisecondsBeforeTheFirstSampleThatLoud)
{
    for (const auto& [threshold, floor] : { std::pair{ -24, 0.05f }, std::pair{ -48, 0.0f } })
        for (const auto soundAt : { juce::int64{ 30'000 }, juce::int64{ 30'511 }, juce::int64{ 1'100 } })
        {
            SCOPED_TRACE (testing::Message() << threshold << " dBFS, sound at " << soundAt);
            auto processor = waitingFor (threshold);
            const auto input = soundFrom (soundAt, floor);
            const auto notes = join ({ tap (1000, 60), tap (100'000, 60) });
            songs::play (*processor, 0, 60'000, 512, notes, nullptr, input);

            // Its first samples are the input before the sound: nothing of the attack is cut.
            ASSERT_TRUE (recording (*processor));
            const auto start = std::max<juce::int64> (soundAt - preRoll, 0);
            const auto& engine = ProcessorProbe (*processor).engines()[0];
            const auto& layer = songs::currentLayer (*processor);

            for (juce::int64 k = 0; k < preRoll + 100; ++k)
                ASSERT_EQ (engine.buffer[static_cast<std::size_t> (layer.start + k)], input (start + k)) << k;

            songs::play (*processor, 60'000, 40'010, 512, notes, nullptr, input);
            ASSERT_FALSE (recording (*processor));
            EXPECT_EQ (songs::layerLength (*processor), 100'000 - start);
            EXPECT_EQ (harness::waitingPresses (*processor), 0u);
        }
}

TEST (RecordWaitsForSound, WithQuantizeTheSoundArmsTheGrid)
{
    SongHead head ({ 48000, 120, 4, 4 });
    auto processor = songs::processorFor (head, 2.0f);
    processor->setTimingSetting (TimingSetting::recordThresholdDb, -36);

    // Armed at 10,000, sound at 120,000: the recording begins on bar 2, at 192,000.
    songs::play (*processor, 0, 150'000, 512, tap (10'000, 60), &head, soundFrom (120'000));
    EXPECT_TRUE (ProcessorProbe (*processor).engines()[0].empty);
    EXPECT_EQ (harness::waitingPresses (*processor) & recordBit, recordBit) << "waiting for the line now";

    songs::play (*processor, 150'000, 50'000, 512, {}, &head, soundFrom (120'000));
    ASSERT_TRUE (recording (*processor));
    EXPECT_EQ (songs::layerLength (*processor), 200'000 - 192'000);
    processor->setPlayHead (nullptr);
}

TEST (RecordWaitsForSound, ASecondPressDisarmsAndAPressWhileRecordingCloses)
{
    for (const auto hold : { false, true })
    {
        SCOPED_TRACE (hold ? "Hold" : "Toggle");
        auto processor = waitingFor (-48, hold);

        // Toggle: a second press disarms; Hold: the release does.
        const auto disarming = hold ? tap (1000, 60, 5000) : join ({ tap (1000, 60), tap (6000, 60) });
        songs::play (*processor, 0, 100'000, 512, disarming, nullptr, soundFrom (50'000));
        EXPECT_TRUE (ProcessorProbe (*processor).engines()[0].empty);
        EXPECT_EQ (harness::waitingPresses (*processor), 0u);

        // Armed again, the sound begins the recording; a press (a release in Hold) closes it.
        const auto recorded =
            hold ? tap (110'000, 60, 60'000) : join ({ tap (110'000, 60), tap (170'000, 60) });
        songs::play (*processor, 100'000, 100'000, 512, recorded, nullptr, soundFrom (150'000));
        EXPECT_FALSE (recording (*processor));
        EXPECT_EQ (songs::layerLength (*processor), 170'000 - (150'000 - preRoll));
    }
}

TEST (RecordWaitsForSound, ARecordLengthCountsFromTheRecordingsFirstSample)
{
    SongHead head ({ 48000, 120, 4, 4 });
    auto processor = songs::processorFor (head, 0.0f);
    processor->setTimingSetting (TimingSetting::recordThresholdDb, -36);
    harness::set (*processor, "recordLength", 3.0f); // a bar, 96,000 samples

    songs::play (*processor, 0, 300'000, 512, tap (1000, 60), &head, soundFrom (50'000));
    EXPECT_FALSE (recording (*processor));
    EXPECT_EQ (songs::layerLength (*processor), 96'000);
    processor->setPlayHead (nullptr);
}

TEST (RecordWaitsForSound, AnotherOperationEndsTheWait)
{
    // Armed, then an overdub press records at once on the empty looper: the sound that comes
    // later presses nothing (a press then would close the recording).
    auto processor = waitingFor (-48);
    songs::play (*processor, 0, 100'000, 512, join ({ tap (1000, 60), tap (20'000, 61) }), nullptr,
                 soundFrom (50'000));
    EXPECT_TRUE (recording (*processor));
    EXPECT_EQ (songs::layerLength (*processor), 80'000);
    EXPECT_EQ (harness::waitingPresses (*processor), 0u);
}

// Capture makes a loop of the input already played: with a song, the last Record Length (or bar)
// up to the latest line, on the grid; without one, the last "Capture length" seconds.

#include "../support/SongSession.h"

#include <gtest/gtest.h>

namespace
{
using quillmoor::TimingSetting;
using songs::join;
using songs::SongHead;
using songs::tap;

constexpr int captureNote = 70;
constexpr juce::int64 captureBar = 96'000; // at 48 kHz and 120 BPM in 4/4
const Song captureSong{ 48000, 120, 4, 4 };

// Capture learns a note, as a performer would bind it; Gate mode leaves only the loop heard.
void prepare (LooperAudioProcessor& processor)
{
    processor.parameterState()
        .state.getChildWithName ("settings")
        .setProperty ("captureMidiNote", captureNote, nullptr);
    harness::set (processor, "mixMode", 2.0f);
}

const looper::Engine& engineOf (LooperAudioProcessor& processor)
{
    return ProcessorProbe (processor).engines()[0];
}

// The loop's element k, from its first.
float element (LooperAudioProcessor& processor, juce::int64 k)
{
    const auto& engine = engineOf (processor);
    const auto& layer = songs::currentLayer (processor);
    const auto size = static_cast<juce::int64> (engine.buffer.size());
    return engine.buffer[static_cast<std::size_t> ((juce::int64{ layer.start } + k) % size)];
}

/** Whether the loop holds the input of [from, from + its length) and what was heard from
    `heardFrom` on is the loop playing as if it had started at `from`. */
void expectTheInputLoopedFrom (LooperAudioProcessor& processor, const songs::Input& input, juce::int64 from,
                               const std::vector<float>& heard, juce::int64 heardFrom, juce::int64 playedFrom)
{
    const auto length = songs::layerLength (processor);

    for (juce::int64 k = 0; k < length; ++k)
        ASSERT_EQ (element (processor, k), input (from + k)) << "element " << k;

    for (auto t = heardFrom; t < playedFrom + static_cast<juce::int64> (heard.size()); ++t)
        ASSERT_EQ (heard[static_cast<std::size_t> (t - playedFrom)], input (from + (t - from) % length))
            << "sample " << t;
}
} // namespace

TEST (LoopCapture, WithoutASongItTakesTheLastSecondsAndPlaysOnAsIfClosedAtThePress)
{
    for (const auto seconds : { 2, 4, 16 })
    {
        SCOPED_TRACE (seconds);
        auto processor = harness::makeProcessor();
        prepare (*processor);
        processor->setTimingSetting (TimingSetting::captureSeconds, seconds);
        const auto input = songs::noise (21);
        const juce::int64 press = 17 * 48'000 + 123;

        const auto heard =
            songs::play (*processor, 0, press + 2 * 48'000, 512, tap (press, captureNote), nullptr, input);
        ASSERT_FALSE (engineOf (*processor).empty);
        EXPECT_FALSE (songs::currentLayer (*processor).isCapturing()) << "a closed loop";
        EXPECT_EQ (songs::layerLength (*processor), seconds * 48'000);
        EXPECT_EQ (songs::currentLayer (*processor).songLength, 0.0);

        // Heard once it has come in and faded in: a few blocks after the press.
        expectTheInputLoopedFrom (*processor, input, press - seconds * 48'000, heard, press + 48'000, 0);
    }
}

TEST (LoopCapture, WithASongItTakesTheLastLengthUpToTheLatestLineOnTheGrid)
{
    struct Case
    {
        const char* name;
        float quantize;
        float recordLength;
        juce::int64 press;
        juce::int64 from, to; // the samples taken
        double songStart, songLength;
    };

    const Case cases[] = {
        { "Free: the last bar", 2.0f, 0.0f, 5 * captureBar + 30'000, 4 * captureBar, 5 * captureBar, 16.0,
          4.0 },
        { "2 Bars", 2.0f, 4.0f, 6 * captureBar + 10, 4 * captureBar, 6 * captureBar, 16.0, 8.0 },
        { "2 Bars, pressed on the line", 2.0f, 4.0f, 6 * captureBar, 4 * captureBar, 6 * captureBar, 16.0,
          8.0 },
        { "1 Beat with Quantize at the beat", 1.0f, 1.0f, 5 * captureBar + 30'000, 5 * captureBar,
          5 * captureBar + 24'000, 20.0, 1.0 },
        { "Quantize off: bars", 0.0f, 3.0f, 5 * captureBar + 30'000, 4 * captureBar, 5 * captureBar, 16.0,
          4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongHead head (captureSong);
        auto processor = songs::processorFor (head, c.quantize);
        prepare (*processor);
        harness::set (*processor, "recordLength", c.recordLength);
        const auto input = songs::noise (22);

        const auto from = 2 * captureBar;
        const auto heard = songs::play (*processor, from, c.press + 2 * captureBar - from, 512,
                                        tap (c.press, captureNote), &head, input);
        ASSERT_FALSE (engineOf (*processor).empty);
        EXPECT_EQ (songs::layerLength (*processor), c.to - c.from);
        EXPECT_DOUBLE_EQ (songs::currentLayer (*processor).songStart, c.songStart);
        EXPECT_DOUBLE_EQ (songs::currentLayer (*processor).songLength, c.songLength);

        // In phase with the song: as if it had been playing from its first line.
        expectTheInputLoopedFrom (*processor, input, c.from, heard, c.press + captureBar, from);
        processor->setPlayHead (nullptr);
    }
}

TEST (LoopCapture, AtTheHistorysLimitItTakesWhatTheHistoryHolds)
{
    // The history reaches back a whole store: 15 bars (30 s) at 120 BPM and 48 kHz, which 16 bars
    // would overrun. After 40 s it holds them all; after 20 s, the 10 bars played since the
    // song's start, which end on the latest line.
    struct Case
    {
        juce::int64 press;
        juce::int64 expected;
    };

    for (const auto& c :
         { Case{ 20 * captureBar + 5, 15 * captureBar }, Case{ 10 * captureBar + 5, 10 * captureBar } })
    {
        SCOPED_TRACE (c.press);
        SongHead head (captureSong);
        auto processor = songs::processorFor (head, 2.0f, false, 4096);
        prepare (*processor);
        harness::set (*processor, "recordLength", 7.0f); // 16 bars
        songs::play (*processor, 0, c.press + 2 * captureBar, 4096, tap (c.press, captureNote), &head,
                     songs::noise (23));
        ASSERT_FALSE (engineOf (*processor).empty);
        EXPECT_EQ (songs::layerLength (*processor), c.expected);
        processor->setPlayHead (nullptr);
    }

    // Without a song: 16 s asked, 10 s played.
    auto processor = harness::makeProcessor();
    prepare (*processor);
    processor->setTimingSetting (TimingSetting::captureSeconds, 16);
    songs::play (*processor, 0, 12 * 48'000, 512, tap (10 * 48'000, captureNote), nullptr, songs::noise (24));
    EXPECT_EQ (songs::layerLength (*processor), 10 * 48'000);
}

TEST (LoopCapture, OnAPlayingLoopItIsIgnored)
{
    const auto play = [] (bool capture)
    {
        auto processor = harness::makeProcessor();
        prepare (*processor);
        auto notes = join ({ tap (1000, 60), tap (50'000, 60) });

        if (capture)
            notes = join ({ notes, tap (100'000, captureNote) });

        const auto heard = songs::play (*processor, 0, 300'000, 512, notes, nullptr, songs::noise (25));
        return std::pair{ std::move (processor), heard };
    };

    const auto [plain, plainHeard] = play (false);
    const auto [captured, capturedHeard] = play (true);
    EXPECT_EQ (capturedHeard, plainHeard);
    EXPECT_EQ (engineOf (*captured).current, engineOf (*plain).current);
    EXPECT_EQ (songs::layerLength (*captured), 49'000);
}

TEST (LoopCapture, TheCapturedLoopIsARecordingAsAnyOther)
{
    auto processor = harness::makeProcessor();
    prepare (*processor);
    const auto input = songs::noise (26);

    // A loop, reset: the looper is empty, and the capture comes in over it.
    songs::play (*processor, 0, 250'000, 512, join ({ tap (1000, 60), tap (50'000, 60), tap (100'000, 67) }),
                 nullptr, input);
    ASSERT_TRUE (engineOf (*processor).empty);
    songs::play (*processor, 250'000, 50'000, 512, tap (250'000, captureNote), nullptr, input);
    ASSERT_FALSE (engineOf (*processor).empty);
    EXPECT_EQ (songs::layerLength (*processor), 4 * 48'000);

    // Kept with the project, from its first sample.
    const auto image = ProcessorProbe (*processor).keeper().takeLoop (LoopKeeper::Scope::loop);
    ASSERT_EQ (image.numLayers, 1u);
    ASSERT_EQ (image.layers[0].length, 4 * 48'000);

    for (juce::int64 k = 0; k < image.layers[0].length; ++k)
        ASSERT_EQ (image.samples[0][static_cast<std::size_t> (k)], input (250'000 - 4 * 48'000 + k)) << k;

    // Overdubbed over, and undone.
    songs::play (*processor, 300'000, 300'000, 512, join ({ tap (300'000, 61), tap (450'000, 61) }), nullptr,
                 input);
    EXPECT_EQ (songs::currentLayer (*processor).type, looper::LayerType::Overdub);
    songs::play (*processor, 600'000, 10'000, 512, join ({ tap (600'000, 64), tap (605'000, 64) }), nullptr,
                 input);
    EXPECT_TRUE (engineOf (*processor).empty) << "two undos: the overdub, then the captured loop";
}

TEST (LoopCapture, ARecordingPressedWhileTheLoopComesInWins)
{
    // A store's worth takes some blocks to copy; a record press in the first of them starts a
    // recording, and the capture gives up.
    auto processor = harness::makeProcessor();
    prepare (*processor);
    processor->setTimingSetting (TimingSetting::captureSeconds, 16);
    songs::play (*processor, 0, 30 * 48'000, 512,
                 join ({ tap (20 * 48'000, captureNote), tap (20 * 48'000 + 600, 60) }), nullptr,
                 songs::noise (27));

    EXPECT_EQ (songs::currentLayer (*processor).type, looper::LayerType::Record);
    EXPECT_TRUE (songs::currentLayer (*processor).isCapturing());
    EXPECT_EQ (songs::layerLength (*processor), 10 * 48'000 - 600);
}

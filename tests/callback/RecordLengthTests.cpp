// A recording begun with a Record Length closes by itself on the song's line, to the sample.

#include "../support/SongSession.h"

#include <gtest/gtest.h>

namespace
{
using quillmoor::GridDivision;
using quillmoor::TimingSetting;
using songs::join;
using songs::SongHead;
using songs::tap;

constexpr std::int64_t lengthLongest = 1'440'000;

struct Length
{
    const char* name;
    float choice;
    int units;
    bool bars;
};

const Length lengths[] = {
    { "1 Beat", 1.0f, 1, false },  { "2 Beats", 2.0f, 2, false }, { "1 Bar", 3.0f, 1, true },
    { "2 Bars", 4.0f, 2, true },   { "4 Bars", 5.0f, 4, true },   { "8 Bars", 6.0f, 8, true },
    { "16 Bars", 7.0f, 16, true },
};

// A unit's length is p / q samples exactly (see Song).
std::int64_t unitNumerator (const Song& song, bool bars)
{
    return song.stepNumerator (bars ? GridDivision::bar : GridDivision::beat);
}

// The most units, up to the length's, that the longest loop holds.
int unitsThatFit (const Song& song, const Length& length)
{
    auto units = length.units;

    while (units > 0 && units * unitNumerator (song, length.bars) > lengthLongest * song.stepDenominator())
        --units;

    return units;
}

// The sample of the time `numerator / q` samples from the song's start, as a line falls on it.
std::int64_t sampleOfTime (std::int64_t numerator, const Song& song)
{
    const auto q = song.stepDenominator();
    return (numerator + q - 1) / q;
}

bool capturing (LooperAudioProcessor& processor)
{
    const auto& engine = ProcessorProbe (processor).engines()[0];
    return !engine.empty && songs::currentLayer (processor).type == looper::LayerType::Record &&
           songs::currentLayer (processor).isCapturing();
}
} // namespace

TEST (RecordLength, OnePressMakesALoopOfTheLengthOnTheHostsLinesAHundredBarsIn)
{
    const int rates[] = { 44100, 48000, 96000 };
    const std::pair<int, int> meters[] = { { 4, 4 }, { 3, 4 }, { 6, 8 } };

    for (const auto rate : rates)
        for (const auto& [numerator, denominator] : meters)
            for (const auto bpm : { 123, 120 })
                for (const auto& length : lengths)
                {
                    const Song song{ rate, bpm, numerator, denominator };
                    SCOPED_TRACE (testing::Message() << rate << " Hz, " << bpm << " BPM, " << numerator << "/"
                                                     << denominator << ", " << length.name);
                    SongHead head (song);
                    auto processor = songs::processorFor (head, 2.0f);
                    harness::set (*processor, "recordLength", length.choice);

                    // Pressed a little before the hundredth bar line: it waits for it.
                    const auto barSteps = song.stepNumerator (GridDivision::bar);
                    const auto startNumerator = 100 * barSteps;
                    const auto start = sampleOfTime (startNumerator, song);
                    const auto units = unitsThatFit (song, length);
                    const auto close =
                        sampleOfTime (startNumerator + units * unitNumerator (song, length.bars), song);
                    const auto from = start - 5000;

                    songs::play (*processor, from, close - from, 512, tap (start - 3000, 60), &head,
                                 songs::noise (1));
                    ASSERT_TRUE (capturing (*processor)) << "still recording on the sample before the close";

                    songs::play (*processor, close, 1, 1, {}, &head, songs::noise (1));
                    ASSERT_FALSE (capturing (*processor));
                    EXPECT_EQ (songs::layerLength (*processor), close - start);

                    // The song's lines are where the loop lies, in quarter notes.
                    const auto& layer = songs::currentLayer (*processor);
                    const auto unitQuarters = length.bars ? 4.0 * numerator / denominator : 4.0 / denominator;
                    EXPECT_NEAR (layer.songStart, 100 * 4.0 * numerator / denominator, 1.0e-9);
                    EXPECT_NEAR (layer.songLength, units * unitQuarters, 1.0e-9);
                    processor->setPlayHead (nullptr);
                }
}

TEST (RecordLength, ALengthTheStoreCannotHoldRecordsTheLongestWholeNumberThatFits)
{
    struct Case
    {
        Song song;
        const char* length;
        float choice;
        std::int64_t expected; // samples
    };

    const Case cases[] = {
        // 16 bars at 120 BPM are 32 s; the store holds 30 s at 48 kHz: 15 bars, all of it.
        { { 48000, 120, 4, 4 }, "16 Bars", 7.0f, 15 * 96'000 },
        // At 96 kHz it holds 15 s: 7 bars.
        { { 96000, 120, 4, 4 }, "8 Bars", 6.0f, 7 * 192'000 },
        // At 44.1 kHz it holds 32.65 s: 16 bars at 120 fit.
        { { 44100, 120, 4, 4 }, "16 Bars", 7.0f, 16 * 88'200 },
        // Two beats of 4/4 at 3 BPM are 40 s: one beat, 20 s.
        { { 48000, 3, 4, 4 }, "2 Beats", 2.0f, 960'000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << c.song.rate << " Hz, " << c.song.beatsPerMinute << " BPM, " << c.length);
        SongHead head (c.song);
        auto processor = songs::processorFor (head, 2.0f, false, 4096);
        harness::set (*processor, "recordLength", c.choice);
        const auto start = c.song.lineAtOrAfter (GridDivision::bar, 10'000);

        songs::play (*processor, 0, start + c.expected + 10'000, 4096, tap (5000, 60), &head,
                     songs::noise (2));
        ASSERT_FALSE (ProcessorProbe (*processor).engines()[0].empty);
        EXPECT_FALSE (capturing (*processor));
        EXPECT_EQ (songs::layerLength (*processor), c.expected);
        processor->setPlayHead (nullptr);
    }

    // One bar of 4/4 at 6 BPM is 40 s: not one fits, and it records as "Free", until the store is
    // full.
    SongHead head ({ 48000, 6, 4, 4 });
    auto processor = songs::processorFor (head, 0.0f, false, 4096);
    harness::set (*processor, "recordLength", 3.0f);
    songs::play (*processor, 0, 2'000'000, 4096, tap (1000, 60), &head, songs::noise (3));
    EXPECT_FALSE (capturing (*processor));
    EXPECT_EQ (songs::layerLength (*processor), lengthLongest);
    EXPECT_EQ (songs::currentLayer (*processor).songLength, 0.0) << "not placed by the grid";
    processor->setPlayHead (nullptr);
}

TEST (RecordLength, WithQuantizeOffTheLengthCountsInTheSongsTimeFromThePress)
{
    for (const auto& song : { Song{ 48000, 120, 4, 4 }, Song{ 44100, 123, 3, 4 }, Song{ 96000, 97, 6, 8 } })
    {
        SCOPED_TRACE (testing::Message() << song.rate << " Hz, " << song.beatsPerMinute << " BPM");
        SongHead head (song);
        auto processor = songs::processorFor (head, 0.0f);
        harness::set (*processor, "recordLength", 4.0f); // 2 bars

        const juce::int64 press = 123'457;
        const auto length = sampleOfTime (2 * song.stepNumerator (GridDivision::bar), song);
        songs::play (*processor, 100'000, press + length + 1000 - 100'000, 512, tap (press, 60), &head,
                     songs::noise (4));

        EXPECT_FALSE (capturing (*processor));
        EXPECT_EQ (songs::layerLength (*processor), length);
        EXPECT_EQ (songs::currentLayer (*processor).songLength, 0.0) << "its start is not on the grid";
        processor->setPlayHead (nullptr);
    }
}

TEST (RecordLength, WithoutASongEveryLengthRecordsAsFree)
{
    for (const auto* how : { "no play head", "transport stopped" })
    {
        SCOPED_TRACE (how);
        SongHead head ({ 48000, 120, 4, 4 });
        head.playing = false;
        auto processor = songs::processorFor (head, 2.0f);

        if (juce::String (how) == "no play head")
            processor->setPlayHead (nullptr);

        harness::set (*processor, "recordLength", 3.0f);
        songs::play (*processor, 0, 300'000, 512, tap (1000, 60), &head, songs::noise (5));
        EXPECT_TRUE (capturing (*processor)) << "a bar is 96,000 samples: still recording after 299,000";

        songs::play (*processor, 300'000, 1000, 512, tap (300'100, 60), &head, songs::noise (5));
        EXPECT_EQ (songs::layerLength (*processor), 299'100);
        processor->setPlayHead (nullptr);
    }

    // The transport stops while a set length runs: the recording goes on as a free one.
    SongHead head ({ 48000, 120, 4, 4 });
    auto processor = songs::processorFor (head, 2.0f);
    harness::set (*processor, "recordLength", 3.0f);
    songs::play (*processor, 90'000, 50'000, 512, tap (95'000, 60), &head, songs::noise (6));
    head.playing = false;
    songs::play (*processor, 140'000, 100'000, 512, {}, &head, songs::noise (6));
    EXPECT_TRUE (capturing (*processor));
    processor->setPlayHead (nullptr);
}

TEST (RecordLength, ASecondPressBeforeTheEndClosesItEarlyAndNothingClosesItAgain)
{
    SongHead head ({ 48000, 120, 4, 4 });
    auto processor = songs::processorFor (head, 2.0f);
    harness::set (*processor, "recordLength", 5.0f); // 4 bars: 384,000 samples

    // Started on bar 1 (96,000), closed on bar 3 (288,000) by a second press before it.
    songs::play (*processor, 0, 600'000, 512, join ({ tap (90'000, 60), tap (250'000, 60) }), &head,
                 songs::noise (7));
    EXPECT_FALSE (capturing (*processor));
    EXPECT_EQ (songs::layerLength (*processor), 192'000);
    EXPECT_EQ (ProcessorProbe (*processor).engines()[0].current, 0u)
        << "one layer only: nothing pressed again";
    processor->setPlayHead (nullptr);
}

TEST (RecordLength, APressALittleAfterTheCloseMeansTheCloseAndStartsNothing)
{
    for (const auto& [lateBy, startsAnother] : { std::pair{ 1000, false }, std::pair{ 3000, true } })
    {
        SCOPED_TRACE (lateBy);
        SongHead head ({ 48000, 120, 4, 4 });
        auto processor = songs::processorFor (head, 2.0f);
        harness::set (*processor, "recordLength", 3.0f);

        // Closed by its length on bar 2 (192,000); a press 1,000 samples after it is within the
        // 50 ms window, one 3,000 after is not, and waits for bar 3.
        songs::play (*processor, 0, 300'000, 512, join ({ tap (90'000, 60), tap (192'000 + lateBy, 60) }),
                     &head, songs::noise (8));
        EXPECT_EQ (capturing (*processor), startsAnother);

        if (!startsAnother)
        {
            EXPECT_EQ (songs::layerLength (*processor), 96'000);
        }

        processor->setPlayHead (nullptr);
    }
}

TEST (RecordLength, AfterASetLengthTheLoopPlaysOrIsOverdubbed)
{
    for (const auto hold : { false, true })
        for (const auto overdub : { false, true })
        {
            SCOPED_TRACE (testing::Message()
                          << (hold ? "Hold" : "Toggle") << (overdub ? ", overdub" : ", play"));
            SongHead head ({ 48000, 120, 4, 4 });
            auto processor = songs::processorFor (head, 2.0f, hold);
            processor->setTimingSetting (TimingSetting::afterSetLength, overdub ? 1 : 0);
            harness::set (*processor, "recordLength", 3.0f);

            // In Hold the press is held past the close, and released before bar 3.
            const auto notes = tap (90'000, 60, hold ? 170'000 : 0);
            songs::play (*processor, 0, 250'000, 512, notes, &head, songs::noise (9));

            const auto& engine = ProcessorProbe (*processor).engines()[0];
            const auto& record = engine.operations[0];
            EXPECT_EQ (juce::int64{ record.end } - record.start + 1, 96'000);
            EXPECT_FALSE (record.isCapturing());
            const auto& heard = songs::currentLayer (*processor);

            if (overdub)
            {
                EXPECT_EQ (heard.type, looper::LayerType::Overdub);
                EXPECT_TRUE (heard.isOverdubbing());
            }
            else
            {
                EXPECT_EQ (&heard, &record);
            }

            // Hold: the release ends the overdub (on bar 3, where its release waited for).
            songs::play (*processor, 250'000, 50'000, 512, notes, &head, songs::noise (9));
            EXPECT_EQ (songs::currentLayer (*processor).isOverdubbing(), overdub && !hold);
            processor->setPlayHead (nullptr);
        }
}

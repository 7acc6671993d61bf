/*
 * Compares the lines a SongGrid finds in floating point from a host's position with those Song
 * works out in whole numbers. A grid counts samples from the start of the block it was made for,
 * while Song counts from the start of the song, so the tests add or subtract the block's start to
 * compare them. Other tests feed positions that no grid can be made from, or that lie at the
 * limits. SongPosition is driven as a run of beginBlock and endBlock pairs, in which it has to
 * carry the grid on between the positions a host sends.
 */
#include "Song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using quillmoor::GridDivision;
using quillmoor::HostPosition;
using quillmoor::SongGrid;
using quillmoor::SongPosition;

namespace
{
// Some steps are whole numbers of samples, such as 32,000 a beat at 90 BPM and 48 kHz, and some
// are not: 123 BPM at 44.1 kHz gives 21,512.195. The tempo counts the meter's beat, so 6/8 at 120
// is 60 quarters a minute.
const std::vector<Song> songs{
    { 48000, 120, 4, 4 }, { 44100, 123, 4, 4 }, { 48000, 90, 3, 4 },
    { 44100, 120, 6, 8 }, { 48000, 140, 7, 8 }, { 44100, 97, 5, 4 },
};

// How a play head may say where the bar starts: as VST3 does, as JUCE's LV2 client does (the
// bar count alone), or not at all.
enum class BarStartGiven
{
    asQuarters,
    asBarCount,
    // Neither field is filled in, so the bars have to be counted from the song's start. The
    // underscore is needed because not is an operator token in C++.
    not_
};

// Adds the bar's start to a position in the chosen form. The quarter position must be set, as it
// is read without a check.
HostPosition withBarStart (HostPosition p, const Song& song, BarStartGiven given)
{
    const auto barQuarters = 4.0 * song.numerator / song.denominator;
    // On a bar line the division may come out a hair under the whole number, and floor would then
    // name the bar before. The 1e-9 of a bar added is far less than one sample, so it cannot push
    // a position before the line into the next bar. Bars count from 0.
    const auto bar = std::floor (*p.quarterPosition / barQuarters + 1.0e-9);

    if (given == BarStartGiven::asQuarters)
        p.barStartQuarter = bar * barQuarters;
    else if (given == BarStartGiven::asBarCount)
        p.bar = static_cast<std::int64_t> (bar);

    return p;
}
} // namespace

// The grid has to agree with Song to the sample, however the bar's start was given and wherever
// the block begins relative to the line.
TEST (SongGrid, LinesFallOnTheFirstSampleAtOrAfterTheirExactTime)
{
    for (const auto& song : songs)
    {
        for (auto given : { BarStartGiven::asQuarters, BarStartGiven::asBarCount, BarStartGiven::not_ })
        {
            for (auto division : { GridDivision::beat, GridDivision::bar })
            {
                SCOPED_TRACE (testing::Message() << song.rate << " Hz, " << song.beatsPerMinute << " BPM, "
                                                 << song.numerator << "/" << song.denominator << ", "
                                                 << (division == GridDivision::bar ? "bar" : "beat")
                                                 << ", bar start given " << static_cast<int> (given));

                // Blocks that start on a line, just before one, just after one and between two, from
                // the song's start to well into it; presses on, just before and just after a line.
                for (auto line : { 0, 1, 7, 100, 401 })
                {
                    // The division rounds the line's exact time down, and Song then finds the
                    // sample it falls on. For beat 1 at 123 BPM and 44.1 kHz the time is
                    // 21,512.195: it asks from 21,512 and gets 21,513.
                    const auto lineSample = song.lineAtOrAfter (division, song.stepNumerator (division) *
                                                                              line / song.stepDenominator());

                    for (auto blockStart : { lineSample, lineSample - 1, lineSample + 1, lineSample - 517 })
                    {
                        if (blockStart < 0)
                            continue;

                        const auto grid =
                            SongGrid::at (withBarStart (song.at (blockStart), song, given), song.rate);
                        ASSERT_TRUE (grid.exists());

                        for (auto press : { lineSample - 1, lineSample, lineSample + 1 })
                        {
                            // A press is an offset within its block and cannot come before the
                            // block's start.
                            if (press < blockStart)
                                continue;

                            EXPECT_EQ (grid.lineAtOrAfter (division, press - blockStart) + blockStart,
                                       song.lineAtOrAfter (division, press))
                                << "line " << line << ", block at " << blockStart << ", press at " << press;
                        }
                    }
                }
            }
        }
    }
}

TEST (SongGrid, HundredBarsIntoASongAt123BpmABarLineIsWithinASampleOfTheHostsAndTwoBarsAreWhole)
{
    const Song song{ 44100, 123, 4, 4 };
    const double barInSamples = 4.0 * 60.0 * 44100.0 / 123.0; // 86,048.78...

    // The 100th bar line is at 8,604,878.05, so it falls on sample 8,604,879. The three blocks
    // start 4879, 879 and 79 samples ahead of it.
    for (auto blockStart :
         { std::int64_t{ 8'600'000 }, std::int64_t{ 8'604'000 }, std::int64_t{ 8'604'800 } })
    {
        const auto grid = SongGrid::at (song.at (blockStart), song.rate);
        const auto line = blockStart + grid.lineAtOrAfter (GridDivision::bar, 0);
        EXPECT_NEAR (static_cast<double> (line), 100.0 * barInSamples, 1.0);

        // A recording closed two bars on, with the grid taken afresh where the close waits.
        const auto later = SongGrid::at (song.at (line + 170'000), song.rate);
        // Two bars are 172,097.56 samples. A block 170,000 after the first line is still short of
        // the second, so the next bar line found from there is the one that closes the recording.
        // The length is one of the two whole numbers around the exact value, depending on how each
        // end rounds.
        const auto close = line + 170'000 + later.lineAtOrAfter (GridDivision::bar, 0);
        EXPECT_TRUE (close - line == 172'097 || close - line == 172'098) << close - line;
    }

    // The same two bars from every bar line from the 100th on are 172,097 or 172,098 samples, and
    // never drift: the 200th bar line is where the song puts it.
    const auto grid = SongGrid::at (song.at (8'604'879), song.rate);
    // Negative until a first line is known, as one line alone has no distance to check.
    std::int64_t previous = -1;

    for (int bar = 0; bar < 100; bar += 2)
    {
        // The cast rounds the offset down, which keeps the question at or before the wanted line;
        // asking from a sample after it would give the next bar instead.
        const auto line = 8'604'879 + grid.lineAtOrAfter (GridDivision::bar,
                                                          static_cast<std::int64_t> (bar * barInSamples));

        if (previous >= 0)
        {
            EXPECT_TRUE (line - previous == 172'097 || line - previous == 172'098) << line - previous;
        }

        previous = line;
    }

    // The loop ends with bar 98, which is 198 bars from the song's start. Comparing it with Song
    // catches an error that grows slowly, which the distances between neighbours could hide.
    EXPECT_EQ (previous,
               song.lineAtOrAfter (GridDivision::bar, static_cast<std::int64_t> (198 * barInSamples)));
}

// Starts from a position known to give a grid and spoils one thing at a time, so a refusal can
// only come from that one thing.
TEST (SongGrid, ThereIsNoGridWithoutAPlayingTransportTempoMeterAndPosition)
{
    const Song song{ 48000, 120, 4, 4 };
    const auto full = song.at (1000);
    ASSERT_TRUE (SongGrid::at (full, 48000.0).exists());

    struct Case
    {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*spoil) (HostPosition&);
    };

    // The huge and tiny values are finite and positive, so testing for those two alone would let
    // them through; a range has to be checked. Not-a-number makes every ordered comparison false,
    // so a test for being too small or too large would miss it.
    const Case cases[]{
        { "stopped", [] (HostPosition& p) { p.playing = false; } },
        { "no tempo", [] (HostPosition& p) { p.quartersPerMinute.reset(); } },
        { "no position", [] (HostPosition& p) { p.quarterPosition.reset(); } },
        { "no meter", [] (HostPosition& p) { p.meterNumerator = p.meterDenominator = 0; } },
        { "a meter of 0 beats", [] (HostPosition& p) { p.meterNumerator = 0; } },
        { "a tempo of 0", [] (HostPosition& p) { p.quartersPerMinute = 0.0; } },
        { "a negative tempo", [] (HostPosition& p) { p.quartersPerMinute = -120.0; } },
        { "an infinite tempo",
          [] (HostPosition& p) { p.quartersPerMinute = std::numeric_limits<double>::infinity(); } },
        { "a position that is not a number",
          [] (HostPosition& p) { p.quarterPosition = std::numeric_limits<double>::quiet_NaN(); } },
        // What no song has, and the grid could not follow: lines beyond a sample count, or closer
        // than its arithmetic tells apart.
        { "a tempo of 1e300", [] (HostPosition& p) { p.quartersPerMinute = 1.0e300; } },
        { "a tempo of 1e-300", [] (HostPosition& p) { p.quartersPerMinute = 1.0e-300; } },
        { "a meter of 2^31 - 1 beats",
          [] (HostPosition& p) { p.meterNumerator = std::numeric_limits<int>::max(); } },
        { "a beat of a 2^31 - 1th note",
          [] (HostPosition& p) { p.meterDenominator = std::numeric_limits<int>::max(); } },
        { "a position of 1e300 quarters", [] (HostPosition& p) { p.quarterPosition = 1.0e300; } },
    };

    for (const auto& c : cases)
    {
        // A fresh copy each time, so that one case's damage does not carry over to the next.
        auto p = full;
        c.spoil (p);
        EXPECT_FALSE (SongGrid::at (p, 48000.0).exists()) << c.name;
    }

    EXPECT_FALSE (SongGrid::at (full, 0.0).exists()) << "no sample rate";
    EXPECT_FALSE (SongGrid().exists());
}

// Unlike tempo, meter and position, the bar's start and count are extras: an absurd one must not
// cost the whole grid, only be left out of it.
TEST (SongGrid, ABarStartOrBarCountBeyondAnySongIsIgnoredAndTheBarsAreCountedFromTheStart)
{
    const Song song{ 48000, 120, 3, 4 };
    // Carries neither a bar start nor a bar count. A bar of 3/4 is 72,000 samples here, so the
    // next bar line after 123,457 is 144,000, an offset of 20,543; that is also the next beat.
    const auto plain = song.at (123457);
    const auto expected = SongGrid::at (plain, 48000.0);
    ASSERT_TRUE (expected.exists());

    for (const auto& [name, spoil] :
         std::vector<std::pair<const char*, void (*) (HostPosition&)>>{
             { "a bar start of -1e300", [] (HostPosition& p) { p.barStartQuarter = -1.0e300; } },
             { "a bar count of 2^63 - 1",
               [] (HostPosition& p) { p.bar = std::numeric_limits<std::int64_t>::max(); } },
         })
    {
        SCOPED_TRACE (name);
        auto p = plain;
        spoil (p);
        const auto grid = SongGrid::at (p, 48000.0);
        ASSERT_TRUE (grid.exists());

        for (const auto division : { GridDivision::beat, GridDivision::bar })
            EXPECT_EQ (grid.lineAtOrAfter (division, 0), expected.lineAtOrAfter (division, 0));
    }
}

// Checks order rather than exact places: a line is never before the sample asked from, and asking
// again one sample on always moves forward.
TEST (SongGrid, AtTheEdgesOfWhatItTakesEveryLineIsFoundAndTheyFollowInOrder)
{
    struct Edge
    {
        const char* name;
        double sampleRate;
        double tempo;
        int numerator;
        int denominator;
        double position;
    };

    // The longest bar is 1024 whole notes at 48,000,000 samples a quarter, about 1.97e11 samples,
    // which needs 64 bits. The shortest beat is 4.8 / 256 = 0.01875 samples, so many beats share
    // each sample. The farthest position is 2^40 quarters.
    const Edge edges[]{
        { "the slowest tempo", 48000.0, 0.01, 4, 4, 10.3 },
        { "the fastest tempo", 48000.0, 100000.0, 4, 4, 10.3 },
        { "the longest bar", 8000.0, 0.01, 1024, 1, 3.0 },
        { "the shortest beat, at a low rate", 8000.0, 100000.0, 1024, 1024, 1.0 },
        { "the farthest position", 44100.0, 123.0, 7, 8, 1099511627776.0 },
    };

    for (const auto& e : edges)
    {
        SCOPED_TRACE (e.name);
        // Filled in by hand, because Song holds only whole-number tempos and derives the position
        // from a sample count.
        HostPosition p;
        p.playing = true;
        p.quartersPerMinute = e.tempo;
        p.quarterPosition = e.position;
        p.meterNumerator = e.numerator;
        p.meterDenominator = e.denominator;
        const auto grid = SongGrid::at (p, e.sampleRate);
        ASSERT_TRUE (grid.exists());

        for (const auto division : { GridDivision::beat, GridDivision::bar })
            for (const std::int64_t from : { 0, 1, 4095 })
            {
                const auto line = grid.lineAtOrAfter (division, from);
                EXPECT_GE (line, from);
                // Asking from line + 1 steps past the line just found. Where the step is shorter
                // than a sample this gives the very next sample, so lines on the same sample are
                // not returned one by one.
                EXPECT_GT (grid.lineAtOrAfter (division, line + 1), line);
            }
    }
}

TEST (SongGrid, ABarStartThatLagsOrLeadsIsMovedByWholeBarsToTheBarThatHoldsThePosition)
{
    // Sample 150,000 is quarter 6.25, in the bar that starts at 6.0. The next bar line is quarter
    // 9, or sample 216,000, an offset of 66,000 from each of the three samples asked.
    const Song song{ 48000, 120, 3, 4 };
    const auto exact = SongGrid::at (song.at (150'000), 48000.0);

    // 0 and 3 lag behind the bar, 6 is right, and 9, 12 and 30 lie ahead of the position. All are
    // whole bars of 3 quarters apart, so moving by whole bars can bring each of them to 6.
    for (auto barStart : { 0.0, 3.0, 6.0, 9.0, 12.0, 30.0 })
    {
        auto p = song.at (150'000);
        p.barStartQuarter = barStart;
        const auto grid = SongGrid::at (p, 48000.0);

        for (auto sample : { 0, 10, 50'000 })
            EXPECT_EQ (grid.lineAtOrAfter (GridDivision::bar, sample),
                       exact.lineAtOrAfter (GridDivision::bar, sample))
                << barStart;
    }
}

// The window places the song's beats on the loop from where in its bar the song is at the loop's
// start, which may lie blocks before the one whose grid it asks.
TEST (SongGrid, TheBeatInTheBarAtAnySampleAroundTheBlock)
{
    for (const auto& song : songs)
    {
        SCOPED_TRACE (testing::Message() << song.rate << " Hz, " << song.beatsPerMinute << " BPM, "
                                         << song.numerator << "/" << song.denominator);
        // On no round number, and far enough in that the offset of -2,000,000 still lies after the
        // song's start. That keeps the dividend of fmod below positive, and so its result too.
        const auto blockStart = std::int64_t{ 3'000'017 };
        const auto grid = SongGrid::at (song.at (blockStart), song.rate);
        ASSERT_TRUE (grid.exists());
        EXPECT_EQ (grid.beatsPerBar(), song.numerator);

        const auto beatSamples = 60.0 * song.rate / song.beatsPerMinute;

        // Offsets count from the block's start, may be negative and need not be whole samples.
        for (auto offset : { -2'000'000.0, -1.0, 0.0, 0.5, 999.0, 700'000.0 })
        {
            // Counted in whole numbers from the song's start: beats since then, within the bar.
            const auto beats = (static_cast<double> (blockStart) + offset) / beatSamples;
            // Not const, as it may be shifted by a bar below. If 3.9999999 is found in 4/4 where 0
            // is expected, the two differ by more than half a bar, so 0 becomes 4 and they compare
            // as close.
            auto expected = std::fmod (beats, static_cast<double> (song.numerator));
            const auto found = grid.beatInBar (offset);

            // The range is checked on the raw result, before any shift: a full bar must come back
            // as 0, never as the beat count itself.
            EXPECT_GE (found, 0.0) << offset;
            EXPECT_LT (found, song.numerator) << offset;
            // Near the bar line either end of the range is the same place.
            if (std::abs (found - expected) > song.numerator / 2.0)
                expected += found > expected ? song.numerator : -song.numerator;

            EXPECT_NEAR (found, expected, 1.0e-6) << offset;
        }
    }
}

TEST (SongGrid, ATempoChangeMovesTheGrid)
{
    // The same position at twice the tempo: lines come twice as often.
    const Song slow{ 48000, 60, 4, 4 };
    // The position is quarter 0 in both grids, so only the tempo differs between them.
    auto p = slow.at (0);
    const auto atSixty = SongGrid::at (p, 48000.0);
    p.quartersPerMinute = 120.0;
    const auto atHundredTwenty = SongGrid::at (p, 48000.0);

    // Asks from sample 1, because sample 0 is a line and would be returned itself.
    EXPECT_EQ (atSixty.lineAtOrAfter (GridDivision::beat, 1), 48'000);
    EXPECT_EQ (atHundredTwenty.lineAtOrAfter (GridDivision::beat, 1), 24'000);
    EXPECT_DOUBLE_EQ (atHundredTwenty.stepInSamples (GridDivision::bar), 96'000.0);
}

// The host speaks once and is then silent for the rest of the minute. Every later grid rests on
// the block lengths given to endBlock, and must still match Song to the sample.
TEST (SongPosition, BetweenPositionsSentOnlyOnChangeTheGridIsCountedOnFromTheLastOne)
{
    for (const auto& song : songs)
    {
        for (auto given : { BarStartGiven::asBarCount, BarStartGiven::asQuarters, BarStartGiven::not_ })
        {
            SCOPED_TRACE (testing::Message()
                          << song.rate << " Hz, " << song.numerator << "/" << song.denominator);
            SongPosition position;
            position.prepare (song.rate);

            // One position when the transport starts at 12,345, then none for a minute of blocks of
            // odd sizes; every block's grid is the song's own.
            std::int64_t sample = 12'345;
            // Holds the position for the first block only; once it is reset, the blocks that
            // follow get none.
            auto sent = std::optional<HostPosition> (withBarStart (song.at (sample), song, given));
            int block = 0;

            while (sample < song.rate * 60)
            {
                const auto grid = position.beginBlock (sent);
                sent.reset();
                ASSERT_TRUE (grid.exists());

                // Asserts rather than expects: once the count is off, every later block would fail
                // as well, and the first one is what matters.
                for (auto division : { GridDivision::beat, GridDivision::bar })
                    ASSERT_EQ (grid.lineAtOrAfter (division, 0) + sample,
                               song.lineAtOrAfter (division, sample))
                        << "block " << block << " at " << sample;

                // Lengths run from 999 to 2799 in a cycle of seven, so counting on with an assumed
                // or previous block length would show at once.
                const auto length = 999 + (block++ % 7) * 300;
                position.endBlock (length);
                sample += length;
            }
        }
    }
}

TEST (SongPosition, ANewPositionReplacesTheCountAndAStopEndsTheGrid)
{
    const Song song{ 48000, 120, 4, 4 };
    SongPosition position;
    position.prepare (48000.0);

    EXPECT_FALSE (position.beginBlock (std::nullopt).exists()) << "nothing sent yet";
    position.endBlock (512);

    // Gives a position, then lets one block pass without, so that the jump below has to replace a
    // count already under way.
    ASSERT_TRUE (position.beginBlock (song.at (0)).exists());
    position.endBlock (512);
    position.beginBlock (std::nullopt);
    position.endBlock (512);

    // The transport jumps to 1,000,000: the next bar line is the one after that.
    auto grid = position.beginBlock (song.at (1'000'000));
    EXPECT_EQ (grid.lineAtOrAfter (GridDivision::bar, 0) + 1'000'000, 1'056'000);
    position.endBlock (512);
    grid = position.beginBlock (std::nullopt);
    // Nothing was sent for this block, so its start is 512 samples after the jump. The bar line
    // keeps its place in the song while its offset shrinks from 56,000 to 55,488.
    EXPECT_EQ (grid.lineAtOrAfter (GridDivision::bar, 0) + 1'000'512, 1'056'000);
    position.endBlock (512);

    // Two blocks of 512 after the jump, where the count stands by now; only the playing flag
    // differs from what the song would say.
    auto stopped = song.at (1'001'024);
    stopped.playing = false;
    EXPECT_FALSE (position.beginBlock (stopped).exists());
    position.endBlock (512);
    // A stop has to be remembered. Falling back on the last playing position would bring the grid
    // back while the transport stands still.
    EXPECT_FALSE (position.beginBlock (std::nullopt).exists()) << "stopped until a position says otherwise";
    position.endBlock (512);

    position.prepare (48000.0);
    EXPECT_FALSE (position.beginBlock (std::nullopt).exists()) << "prepare forgets the last position";
}

TEST (SongGrid, ThePreviousLineIsTheLastOnOrBeforeASampleEvenInAnEarlierBlock)
{
    for (const auto& song : songs)
        for (auto division : { GridDivision::beat, GridDivision::bar })
        {
            SCOPED_TRACE (testing::Message()
                          << song.rate << " Hz, " << song.beatsPerMinute << " BPM, " << song.numerator << "/"
                          << song.denominator << (division == GridDivision::bar ? ", bar" : ", beat"));
            // A step is p / q samples, kept as a fraction so that the expected line has no
            // rounding error.
            const auto p = song.stepNumerator (division);
            const auto q = song.stepDenominator();
            const auto stepQuarters =
                (division == GridDivision::bar ? song.numerator : 1) * 4.0 / song.denominator;

            // Blocks well into the song; samples before them, on lines, just before and after.
            for (const std::int64_t blockStart :
                 { std::int64_t{ 0 }, std::int64_t{ 1'000'003 }, std::int64_t{ 8'600'000 } })
            {
                const auto grid = SongGrid::at (song.at (blockStart), song.rate);
                // The first line at least 5000 samples into the block, so the samples around it
                // are inside or after the block's opening while the line before may lie ahead of
                // it.
                const auto first = song.lineAtOrAfter (division, blockStart + 5000);

                for (const auto s : { first - 1, first, first + 1, first + 3000, blockStart - 1000 + 4096 })
                {
                    if (s < 0)
                        continue;

                    // The line n with n * p / q <= s < (n + 1) * p / q: it falls on ceil (n * p / q).
                    const auto n = s * q / p;
                    // The sample counts from the block's start and may be negative, whereas the
                    // quarter counts from the song's start. With bars of 96,000 and a block at
                    // 1,000,003, the line before sample 1,003,099 is 960,000: offset -40,003,
                    // quarter 40.
                    const auto line = grid.previousLine (division, s - blockStart);
                    EXPECT_EQ (blockStart + line.sample, (n * p + q - 1) / q) << "sample " << s;
                    EXPECT_NEAR (line.quarter, static_cast<double> (n) * stepQuarters, 1.0e-6)
                        << "sample " << s;
                    // Going back from the quarter has to give the same sample, or a line kept by
                    // its quarter would move when looked up again.
                    EXPECT_EQ (grid.sampleOf (line.quarter), line.sample);
                    // Asked from the line's own sample, nextLine returns that line and not the one
                    // after. The quarters are compared for equality, so both searches must arrive
                    // at the identical value.
                    EXPECT_EQ (grid.nextLine (division, line.sample).quarter, line.quarter);
                }
            }
        }
}

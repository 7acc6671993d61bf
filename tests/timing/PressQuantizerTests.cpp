/*
 * Plays scripted presses and releases through a PressQuantizer and compares the edges that come
 * out, sample by sample, with the lists expected. A Transport gives the host's position at each
 * block's start; play turns it into a grid, hands over each edge on its own sample and collects
 * what fires at once or falls due later. Each table of cases is run at several block sizes, so a
 * result cannot depend on where a block ends. The last tests call the quantizer directly, inside
 * one block that starts at song sample 0, and ask it what still waits.
 */
#include "Song.h"

#include "timing/PressQuantizer.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

using quillmoor::GridDivision;
using quillmoor::HostPosition;
using quillmoor::PressQuantizer;
using quillmoor::SongGrid;

namespace
{
// Indices into PressQuantizer::Signals. They are not consecutive, since index 2 is not used by
// these tests.
constexpr std::size_t record = 0, overdub = 1, retrig = 3;

// Serves both as input to play and as its result. A signal of 1 is a press and -1 a release; 0
// means no edge and is never stored in the result.
struct Edge
{
    std::int64_t sample;
    std::size_t operation;
    std::int32_t signal;
    std::int64_t late = 0; // how long after its line a fired edge came

    // Compares the lateness too, so an edge that fires on the right sample but is wrongly counted
    // as late, or as on time, still fails a case.
    bool operator== (const Edge& other) const
    {
        return sample == other.sample && operation == other.operation && signal == other.signal &&
               late == other.late;
    }
};

// GoogleTest finds this by argument-dependent lookup and uses it to print both lists when a
// comparison fails.
std::ostream& operator<< (std::ostream& out, const Edge& e)
{
    return out << "{" << e.sample << ", op " << e.operation << ", " << e.signal << ", late " << e.late << "}";
}

// The transport as a function of the host's own sample count: a position, or no play head.
using Transport = std::function<std::optional<HostPosition> (std::int64_t)>;

const Song song{ 48000, 120, 4, 4 }; // a beat is 24,000 samples, a bar 96,000

// The lambda keeps its own copy of the song, so the returned Transport stays valid after the
// argument is gone.
Transport playing (const Song& s = song)
{
    return [s] (std::int64_t sample) { return std::optional<HostPosition> (s.at (sample)); };
}

// Drives the quantizer through a performance in blocks of blockSize, as the callback does:
// whatever is due on a sample first, then the latches' edges of that sample. Returns what the
// engines got.
std::vector<Edge> play (const Transport& transport, std::optional<GridDivision> division, bool hold,
                        const std::vector<Edge>& edges, int blockSize, std::int64_t length = 600'000,
                        std::int64_t lateLimit = 0)
{
    PressQuantizer quantizer;
    std::vector<Edge> fired;
    // Walks the script once and never goes back, so edges must be sorted by sample: one out of
    // order would match no later sample and hold up all that follow it.
    auto next = edges.begin();

    // Whole blocks are run, so the last one may reach past length: 600,000 samples in blocks of
    // 4096 end at 602,112. Expected edges should lie well before the end.
    for (std::int64_t start = 0; start < length; start += blockSize)
    {
        const auto position = transport (start);
        // The transport is asked once a block, at its first sample. Without a position the
        // quantizer gets an empty grid, the state in which edges are to pass straight through.
        quantizer.beginBlock (position ? SongGrid::at (*position, song.rate) : SongGrid(), division, hold);

        for (int i = 0; i < blockSize; ++i)
        {
            PressQuantizer::Signals signals{};
            std::array<std::int64_t, PressQuantizer::numTimed> late{};

            // What is due is given as an offset from the block's start, and may lie beyond this
            // block; it is then met in a later one, after endBlock has moved the count on. Due
            // edges go first, so that a new edge on the same sample finds the quantizer up to
            // date.
            if (quantizer.nextDue() == i)
                quantizer.takeDue (i, signals);

            for (; next != edges.end() && next->sample == start + i; ++next)
            {
                const auto out = quantizer.edge (next->operation, next->signal, i, lateLimit);

                if (out != 0)
                {
                    // Signals has room for one edge per operation and sample. A second would
                    // overwrite the first unnoticed, hence the check before the store.
                    EXPECT_EQ (signals[next->operation], 0) << "two edges on sample " << start + i;
                    signals[next->operation] = out;
                    // Lateness is read straight after the edge it belongs to, before another call
                    // can change it. Edges that came from takeDue keep 0.
                    late[next->operation] = quantizer.lateness();
                }
            }

            // Edges on the same sample are listed by rising operation index, so an expected list
            // must name record before retrig when both fire together.
            for (std::size_t op = 0; op < signals.size(); ++op)
                if (signals[op] != 0)
                    fired.push_back ({ start + i, op, signals[op], late[op] });
        }

        // Has to follow the block's last sample and be told its true length, as whatever still
        // waits is counted from the next block's start from here on.
        quantizer.endBlock (blockSize);
    }

    return fired;
}

// One performance and its outcome. A case that names no transport gets the song playing steadily
// from sample 0.
struct Case
{
    const char* name;
    std::optional<GridDivision> division;
    bool hold;
    std::vector<Edge> edges;
    std::vector<Edge> expected;
    Transport transport = playing();
};

// Bar lines lie at multiples of 96,000 and beats at multiples of 24,000. In the cancelling case
// the press at 90,000 is undone by the one at 91,000, and both releases vanish; the press at
// 200,000 then starts clean, fires at 288,000, and its early release follows one bar later at
// 384,000.
const std::vector<Case> cases{
    { "quantize off: every edge on its own sample",
      std::nullopt,
      true,
      { { 1000, record, 1 }, { 1001, record, -1 }, { 95'999, overdub, 1 }, { 150'000, overdub, -1 } },
      { { 1000, record, 1 }, { 1001, record, -1 }, { 95'999, overdub, 1 }, { 150'000, overdub, -1 } } },
    { "bar: a press waits for the next bar line; in Toggle its early release follows it",
      GridDivision::bar,
      false,
      { { 90'000, record, 1 }, { 90'100, record, -1 } },
      { { 96'000, record, 1 }, { 96'001, record, -1 } } },
    { "bar: a press on the line acts at once, one sample later it waits for the next",
      GridDivision::bar,
      false,
      { { 96'000, record, 1 }, { 96'001, overdub, 1 }, { 96'100, record, -1 }, { 97'000, overdub, -1 } },
      { { 96'000, record, 1 }, { 96'100, record, -1 }, { 192'000, overdub, 1 }, { 192'001, overdub, -1 } } },
    { "beat: a press waits for the next beat",
      GridDivision::beat,
      false,
      { { 24'001, retrig, 1 }, { 24'500, retrig, -1 } },
      { { 48'000, retrig, 1 }, { 48'001, retrig, -1 } } },
    { "Hold: a release after its press fired waits for the next line",
      GridDivision::bar,
      true,
      { { 90'000, record, 1 }, { 150'000, record, -1 } },
      { { 96'000, record, 1 }, { 192'000, record, -1 } } },
    { "Hold: a release before its press fired comes one bar after the press",
      GridDivision::bar,
      true,
      { { 90'000, record, 1 }, { 91'000, record, -1 } },
      { { 96'000, record, 1 }, { 192'000, record, -1 } } },
    { "Hold: a release before its press fired comes one beat after the press",
      GridDivision::beat,
      true,
      { { 90'000, overdub, 1 }, { 90'001, overdub, -1 } },
      { { 96'000, overdub, 1 }, { 120'000, overdub, -1 } } },
    { "a second press before the line cancels the first, and its own release with it",
      GridDivision::bar,
      true,
      { { 90'000, record, 1 },
        { 90'500, record, -1 },
        { 91'000, record, 1 },
        { 91'500, record, -1 },
        { 200'000, record, 1 },
        { 200'001, record, -1 } },
      { { 288'000, record, 1 }, { 384'000, record, -1 } } },
    { "Hold: pressed again while its release waits, it stays held",
      GridDivision::bar,
      true,
      { { 90'000, record, 1 }, { 100'000, record, -1 }, { 150'000, record, 1 }, { 250'000, record, -1 } },
      { { 96'000, record, 1 }, { 288'000, record, -1 } } },
    { "operations wait each for itself and fire together on one line",
      GridDivision::bar,
      false,
      { { 90'000, record, 1 }, { 91'000, record, -1 }, { 95'000, retrig, 1 }, { 95'001, retrig, -1 } },
      { { 96'000, record, 1 }, { 96'000, retrig, 1 }, { 96'001, record, -1 }, { 96'001, retrig, -1 } } },
    { "without a play head every edge passes at once",
      GridDivision::bar,
      true,
      { { 90'000, record, 1 }, { 90'000 + 1, record, -1 } },
      { { 90'000, record, 1 }, { 90'001, record, -1 } },
      [] (std::int64_t) { return std::optional<HostPosition>(); } },
    { "with the transport stopped every edge passes at once",
      GridDivision::bar,
      true,
      { { 90'000, record, 1 }, { 90'000 + 1, record, -1 } },
      { { 90'000, record, 1 }, { 90'001, record, -1 } },
      [] (std::int64_t sample)
      {
          // Tempo, meter and position stay filled in and only the playing flag is cleared, so this
          // is a different input from the missing play head of the case before.
          auto p = song.at (sample);
          p.playing = false;
          return std::optional<HostPosition> (p);
      } },
    { "a press still waiting when the transport stops fires at once, its early release a sample later",
      GridDivision::bar,
      true,
      { { 10'000, record, 1 }, { 10'001, record, -1 } },
      { { 49'152, record, 1 }, { 49'153, record, -1 } },
      [] (std::int64_t sample)
      {
          // The stop comes at 49,152 = 12 x 4096, a block start for every block size used. The
          // transport is only asked at block starts, so at any other sample the sizes would see
          // the stop at different times.
          auto p = song.at (sample);
          p.playing = sample < 49'152;
          return std::optional<HostPosition> (p);
      } },
    { "after a jump a waiting press fires on the first line of the new position",
      GridDivision::bar,
      false,
      { { 10'000, record, 1 }, { 20'000, record, -1 } },
      // From 49,152 the song plays from its sample 1,000,000: the next bar line there is 1,056,000.
      { { 49'152 + 56'000, record, 1 }, { 49'152 + 56'001, record, -1 } },
      [] (std::int64_t sample) {
          // The jump lands on 1,000,000, and the next multiple of 96,000 is 1,056,000, hence
          // 56,000 samples of waiting after it. The line at 96,000 for which the press first
          // waited is dropped.
          return std::optional<HostPosition> (
              song.at (sample < 49'152 ? sample : sample - 49'152 + 1'000'000));
      } },
    { "a cycle back to the song's start: the waiting press fires on its first bar line",
      GridDivision::bar,
      true,
      { { 180'000, record, 1 }, { 180'001, record, -1 } },
      { { 188'416, record, 1 }, { 284'416, record, -1 } },
      [] (std::int64_t sample)
      { return std::optional<HostPosition> (song.at (sample < 188'416 ? sample : sample - 188'416)); } },
};
} // namespace

// With blocks of 1 the grid is taken afresh on every sample and a waiting edge is carried over
// thousands of block ends; with 4096 a line mostly falls inside a block. Both must give the same
// list.
TEST (PressQuantizer, EdgesFireOnTheGridsSamplesWhateverTheBlockSize)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (auto blockSize : { 1, 64, 512, 1024, 4096 })
            EXPECT_EQ (play (c.transport, c.division, c.hold, c.edges, blockSize), c.expected)
                << "blocks of " << blockSize;
    }
}

TEST (PressQuantizer, AnEdgeAtMostTheLateLimitAfterALineFiresAtOnceAsIfOnIt)
{
    // A tenth of a beat of this song, or 50 ms at 48 kHz.
    constexpr std::int64_t limit = 2400;

    struct LateCase
    {
        const char* name;
        bool hold;
        std::vector<Edge> edges;
        std::vector<Edge> expected;
    };

    // The limit is inclusive: 98,400 is 2400 after the bar line at 96,000 and fires with that
    // lateness, while 98,401 waits for 192,000. Being late counts only for a line the operation
    // has not yet had an edge on or after; otherwise a quick second press would be pulled back
    // onto a line already used.
    const LateCase lateCases[] = {
        { "a press just after the line", false, { { 96'100, record, 1 } }, { { 96'100, record, 1, 100 } } },
        { "a press at the limit", false, { { 98'400, overdub, 1 } }, { { 98'400, overdub, 1, 2400 } } },
        { "a press a sample past the limit waits",
          false,
          { { 98'401, record, 1 } },
          { { 192'000, record, 1 } } },
        { "a press on the line is on time", false, { { 96'000, retrig, 1 } }, { { 96'000, retrig, 1 } } },
        { "Hold: a release just after a line, after its press fired",
          true,
          { { 96'100, record, 1 }, { 192'500, record, -1 } },
          { { 96'100, record, 1, 100 }, { 192'500, record, -1, 500 } } },
        { "Toggle: a release passes at once, not as a late one",
          false,
          { { 96'100, record, 1 }, { 192'500, record, -1 } },
          { { 96'100, record, 1, 100 }, { 192'500, record, -1 } } },
        { "a press late for a line the operation's last edge came after waits for the next",
          false,
          { { 96'000, record, 1 }, { 96'050, record, -1 }, { 96'100, record, 1 } },
          { { 96'000, record, 1 }, { 96'050, record, -1 }, { 192'000, record, 1 } } },
        { "Hold: a release late for the line its press fired on waits for the next",
          true,
          { { 96'100, record, 1 }, { 96'200, record, -1 } },
          { { 96'100, record, 1, 100 }, { 192'000, record, -1 } } },
    };

    // With blocks of 64 the press at 96,100 comes in the block that starts at 96,064, after the
    // one that held its line. A run of 300,000 samples takes in the line at 192,000, the last one
    // an edge here can wait for.
    for (const auto& c : lateCases)
    {
        SCOPED_TRACE (c.name);

        // The line may lie in an earlier block than the press.
        for (auto blockSize : { 1, 64, 512, 4096 })
            EXPECT_EQ (play (playing(), GridDivision::bar, c.hold, c.edges, blockSize, 300'000, limit),
                       c.expected)
                << "blocks of " << blockSize;
    }
}

TEST (PressQuantizer, AWaitingPressIsShownUntilItFiresOrIsCancelled)
{
    PressQuantizer quantizer;
    const auto grid = SongGrid::at (song.at (0), song.rate);
    // No endBlock follows, so all offsets in this test count from song sample 0 and can be read as
    // song samples.
    quantizer.beginBlock (grid, GridDivision::bar, false);

    // Sample 0 is itself a bar line, 100 samples back. The late limit is left out here, and the
    // press is expected to wait rather than fire as a late one.
    EXPECT_EQ (quantizer.edge (record, 1, 100), 0);
    EXPECT_TRUE (quantizer.pressWaiting (record));
    EXPECT_FALSE (quantizer.pressWaiting (overdub));
    EXPECT_EQ (quantizer.nextDue(), 96'000);
    EXPECT_EQ (quantizer.firstPressDue(), 96'000);

    EXPECT_EQ (quantizer.edge (record, -1, 200), 0);
    EXPECT_TRUE (quantizer.pressWaiting (record)) << "released, but its press still waits";

    // Still before the line, so this press cancels the first instead of replacing it: nothing
    // fires now, and nothing is left to fall due.
    EXPECT_EQ (quantizer.edge (record, 1, 300), 0);
    EXPECT_FALSE (quantizer.pressWaiting (record)) << "cancelled";
    EXPECT_EQ (quantizer.nextDue(), PressQuantizer::nothingDue);
    EXPECT_EQ (quantizer.firstPressDue(), PressQuantizer::nothingDue);
}

// The window counts down to a waiting press, not to a release that waits in Hold mode.
TEST (PressQuantizer, TheFirstPressDueIsAPressesNotAReleases)
{
    PressQuantizer quantizer;
    quantizer.beginBlock (SongGrid::at (song.at (0), song.rate), GridDivision::beat, true);

    EXPECT_EQ (quantizer.edge (overdub, 1, 24'000), 1) << "on the line: it fires at once";
    // In Hold mode the release is quantized as well: its press fired at 24,000, so it goes to the
    // next beat after 30,000.
    EXPECT_EQ (quantizer.edge (overdub, -1, 30'000), 0);
    EXPECT_EQ (quantizer.nextDue(), 48'000) << "its release waits for the next beat";
    EXPECT_EQ (quantizer.firstPressDue(), PressQuantizer::nothingDue);

    // The beat after 50,000 and after 60,000 is 72,000 for both. Nothing takes the release due at
    // 48,000, so it stays the earliest edge while the earliest press is 72,000.
    EXPECT_EQ (quantizer.edge (record, 1, 50'000), 0);
    EXPECT_EQ (quantizer.edge (retrig, 1, 60'000), 0);
    EXPECT_EQ (quantizer.firstPressDue(), 72'000) << "both wait for the same beat";
    EXPECT_EQ (quantizer.nextDue(), 48'000);
}

TEST (PressQuantizer, ResetForgetsWhatWaits)
{
    PressQuantizer quantizer;
    quantizer.beginBlock (SongGrid::at (song.at (0), song.rate), GridDivision::bar, true);
    // Waits for 96,000, so there is something for reset to drop.
    quantizer.edge (record, 1, 10);
    quantizer.reset();

    EXPECT_FALSE (quantizer.pressWaiting (record));
    EXPECT_EQ (quantizer.nextDue(), PressQuantizer::nothingDue);
}

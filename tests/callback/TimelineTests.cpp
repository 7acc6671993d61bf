#include "callback/Timeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using quillmoor::Timeline;
using quillmoor::TimelineEvent;
using Kind = TimelineEvent::Kind;

TimelineEvent held (int sample, int op, bool down)
{
    return { sample, Kind::noteHeld, static_cast<std::uint8_t> (op), down ? 1.0f : 0.0f };
}

TimelineEvent move (int sample, int gain, float value)
{
    return { sample, Kind::gain, static_cast<std::uint8_t> (gain), value };
}

std::vector<int> samplesOf (const Timeline::Range& range)
{
    std::vector<int> samples;

    for (const auto& event : range)
        samples.push_back (event.sample);

    return samples;
}
} // namespace

TEST (Timeline, HandsEventsOnInSampleOrderAndTheGridLineWithThem)
{
    Timeline timeline;
    timeline.beginBlock (100);
    EXPECT_EQ (timeline.nextAfter (0), 100) << "nothing arrives";

    timeline.addPress (held (40, 1, true));
    timeline.addPress (held (7, 0, true));
    timeline.addRelease (held (40, 0, false)); // after the press of the same sample
    timeline.addMove (move (7, 0, 0.25f));
    timeline.setGridLine (30);

    EXPECT_EQ (timeline.nextAfter (0), 7);
    EXPECT_TRUE (samplesOf (timeline.take (6)).empty());

    const auto at7 = timeline.take (7);
    ASSERT_EQ (samplesOf (at7), (std::vector<int>{ 7, 7 }));
    EXPECT_EQ (at7.begin()->kind, Kind::noteHeld) << "events of one sample keep the order they came in";
    EXPECT_EQ ((at7.begin() + 1)->kind, Kind::gain);

    EXPECT_EQ (timeline.nextAfter (7), 30) << "the grid line comes first";
    timeline.setGridLine (Timeline::noGridLine);
    EXPECT_EQ (timeline.nextAfter (7), 40);

    // An event added while the block runs goes among those not taken yet.
    timeline.addPress (held (20, 3, true));
    EXPECT_EQ (samplesOf (timeline.upcoming()), (std::vector<int>{ 20, 40, 40 }));

    const auto at40 = timeline.take (45);
    ASSERT_EQ (samplesOf (at40), (std::vector<int>{ 20, 40, 40 }));
    EXPECT_EQ ((at40.begin() + 1)->target, 1);
    EXPECT_EQ ((at40.begin() + 2)->target, 0);
    EXPECT_EQ (timeline.nextAfter (45), 100);
    EXPECT_TRUE (samplesOf (timeline.takeRest()).empty());

    // A new block starts empty, with no grid line.
    timeline.setGridLine (50);
    timeline.beginBlock (64);
    EXPECT_EQ (timeline.nextAfter (0), 64);
    EXPECT_TRUE (samplesOf (timeline.upcoming()).empty());
}

// However many events a host sends, presses stop where the room ends, every release still finds
// a place, and a controller's later moves merge into its last one.
TEST (Timeline, PastItsCapacityPressesAreDroppedMovesMergeAndReleasesAlwaysFit)
{
    constexpr auto numOperations = static_cast<int> (quillmoor::numOperations);
    Timeline timeline;
    timeline.beginBlock (4096);

    // Every operation's MIDI and window button held, then presses until the timeline refuses.
    for (int op = 0; op < numOperations; ++op)
    {
        ASSERT_TRUE (timeline.addPress (held (0, op, true)));
        ASSERT_TRUE (timeline.addPress ({ 0, Kind::windowHeld, static_cast<std::uint8_t> (op), 1.0f }));
    }

    std::size_t accepted = 2 * quillmoor::numOperations;

    for (int s = 1; timeline.addPress ({ s, Kind::flip, 6, 0.0f }); ++s)
        ++accepted;

    EXPECT_LT (accepted, Timeline::capacity);
    EXPECT_FALSE (timeline.addPress (held (3000, 0, true)));

    // The moves of one gain past the room: the first is kept, the later ones merge into it.
    timeline.addMove (move (2000, 0, 0.1f));
    timeline.addMove (move (2001, 0, 0.2f));
    timeline.addMove (move (2002, 0, 0.3f));
    timeline.addMove (move (2500, 1, 0.7f));

    // Every release still comes.
    for (int op = 0; op < numOperations; ++op)
    {
        timeline.addRelease (held (4000, op, false));
        timeline.addRelease ({ 4001, Kind::windowHeld, static_cast<std::uint8_t> (op), 0.0f });
    }

    std::size_t releases = 0, gains = 0, total = 0;
    auto lastSample = -1;
    auto sorted = true;

    for (const auto& event : timeline.takeRest())
    {
        ++total;
        sorted = sorted && event.sample >= lastSample;
        lastSample = event.sample;
        releases += event.value == 0.0f && event.kind != Kind::flip ? 1 : 0;

        if (event.kind == Kind::gain)
        {
            ++gains;
            EXPECT_EQ (event.sample, event.target == 0 ? 2000 : 2500);
            EXPECT_EQ (event.value, event.target == 0 ? 0.3f : 0.7f);
        }
    }

    EXPECT_TRUE (sorted);
    EXPECT_EQ (releases, 2 * quillmoor::numOperations);
    EXPECT_EQ (gains, 2u);
    EXPECT_LE (total, Timeline::capacity);
}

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

// A host's parameter events come first on their sample, whenever they are laid, so that the
// controls read there see them; past the room each parameter's events merge into its last one,
// and every parameter keeps its first, beside every release.
TEST (Timeline, ParameterEventsComeFirstOnTheirSampleAndMergePerParameterPastTheRoom)
{
    const auto parameter = [] (int sample, int index, float value) {
        return TimelineEvent{ sample, Kind::parameter, static_cast<std::uint8_t> (index), value };
    };

    Timeline timeline;
    timeline.beginBlock (100);
    timeline.addPress (held (10, 0, true));
    timeline.addMove (move (10, 1, 0.5f));
    timeline.addMove (parameter (10, 9, 0.25f));
    timeline.addMove (parameter (10, 8, 0.75f));
    timeline.addMove (parameter (20, 0, 1.0f));

    EXPECT_TRUE (samplesOf (timeline.takeParameters (9)).empty());
    const auto first = timeline.takeParameters (10);
    ASSERT_EQ (samplesOf (first), (std::vector<int>{ 10, 10 }));
    EXPECT_EQ (first.begin()->target, 9) << "parameter events keep the order they came in";
    EXPECT_EQ ((first.begin() + 1)->target, 8);
    EXPECT_TRUE (samplesOf (timeline.takeParameters (10)).empty()) << "only the sample's leading run";

    const auto rest = timeline.take (10);
    ASSERT_EQ (samplesOf (rest), (std::vector<int>{ 10, 10 }));
    EXPECT_EQ (rest.begin()->kind, Kind::noteHeld);
    EXPECT_EQ (timeline.nextAfter (10), 20);
    EXPECT_EQ (samplesOf (timeline.takeParameters (25)), (std::vector<int>{ 20 }));

    // Full of presses, then a flood of every parameter's events: each parameter's first is kept
    // and its later ones merge into it, newest value on the first's sample.
    constexpr auto numParameters = static_cast<int> (quillmoor::numParameters);
    timeline.beginBlock (4096);

    for (int s = 0; timeline.addPress ({ s, Kind::flip, 6, 0.0f }); ++s)
    {
    }

    for (int n = 0; n < 50; ++n)
        for (int p = 0; p < numParameters; ++p)
            timeline.addMove (parameter (1000 + n, p, static_cast<float> (n)));

    for (int op = 0; op < static_cast<int> (quillmoor::numOperations); ++op)
    {
        timeline.addRelease (held (4000, op, false));
        timeline.addRelease ({ 4001, Kind::windowHeld, static_cast<std::uint8_t> (op), 0.0f });
    }

    std::vector<int> parameterEvents (quillmoor::numParameters, 0);
    std::size_t releases = 0;

    for (const auto& event : timeline.takeRest())
    {
        if (event.kind == Kind::parameter)
        {
            ++parameterEvents[event.target];
            EXPECT_EQ (event.sample, 1000) << "parameter " << int (event.target);
            EXPECT_EQ (event.value, 49.0f) << "parameter " << int (event.target);
        }

        releases += event.kind == Kind::noteHeld || event.kind == Kind::windowHeld ? 1 : 0;
    }

    EXPECT_EQ (parameterEvents, std::vector<int> (quillmoor::numParameters, 1));
    EXPECT_EQ (releases, 2 * quillmoor::numOperations);
}

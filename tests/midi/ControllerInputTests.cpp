#include "midi/ControllerInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Edge = quillmoor::ControllerInput::Edge;
using quillmoor::MidiBinding;

struct Case
{
    const char* name;
    bool latching;
    std::vector<int> values;
    std::vector<Edge> edges;
};

const Case cases[] = {
    // A sustain-style pedal: down at 64 and above, up below; repeats change nothing.
    { "pedal",
      false,
      { 127, 127, 0, 0, 64, 63, 100, 20 },
      { Edge::down, Edge::none, Edge::up, Edge::none, Edge::down, Edge::up, Edge::down, Edge::up } },
    // Up until it says otherwise: a first value below 64 is no release.
    { "pedal starting up", false, { 0, 127 }, { Edge::none, Edge::down } },
    // An expression pedal swept through the middle crosses it once each way.
    { "sweep",
      false,
      { 10, 40, 63, 64, 90, 127, 90, 64, 63, 0 },
      { Edge::none, Edge::none, Edge::none, Edge::down, Edge::none, Edge::none, Edge::none, Edge::none,
        Edge::up, Edge::none } },
    // A latching switch: every stomp changes side, and each is a tap, the first one too.
    { "latching", true, { 127, 0, 127, 0 }, { Edge::tap, Edge::tap, Edge::tap, Edge::tap } },
    { "latching starting low", true, { 0, 127 }, { Edge::tap, Edge::tap } },
    { "latching repeats",
      true,
      { 127, 127, 100, 0, 10 },
      { Edge::tap, Edge::none, Edge::none, Edge::tap, Edge::none } },
};

std::vector<Edge> readAll (quillmoor::ControllerInput& input, std::size_t target, const MidiBinding& binding,
                           const std::vector<int>& values)
{
    std::vector<Edge> edges;

    for (auto v : values)
        edges.push_back (input.read (target, binding, v));

    return edges;
}
} // namespace

TEST (ControllerInput, AValueOfSixtyFourOrMorePressesAndALatchingSwitchTapsOnEveryChange)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        quillmoor::ControllerInput input;
        EXPECT_EQ (readAll (input, 0, { -1, 64, c.latching }, c.values), c.edges);
    }
}

TEST (ControllerInput, EachTargetKeepsItsOwnSide)
{
    quillmoor::ControllerInput input;
    const MidiBinding pedal{ -1, 64, false };

    // Two targets on one controller both answer, each from its own state.
    EXPECT_EQ (input.read (0, pedal, 127), Edge::down);
    EXPECT_EQ (input.read (4, pedal, 127), Edge::down);
    EXPECT_EQ (input.read (0, pedal, 0), Edge::up);
    EXPECT_EQ (input.read (4, { -1, 64, true }, 0), Edge::tap);
}

TEST (ControllerInput, BindingATargetAnewForgetsWhereItsControllerWas)
{
    quillmoor::ControllerInput input;

    EXPECT_EQ (input.read (2, { -1, 64, false }, 127), Edge::down);
    // Another controller: its first value below 64 releases nothing.
    EXPECT_EQ (input.read (2, { -1, 65, false }, 0), Edge::none);
    EXPECT_EQ (input.read (2, { -1, 65, false }, 127), Edge::down);

    // Marked latching: the next value is a first stomp, on whichever side it lands.
    EXPECT_EQ (input.read (2, { -1, 65, true }, 127), Edge::tap);
    EXPECT_EQ (input.read (2, { -1, 65, true }, 127), Edge::none);
}

TEST (ControllerInput, AControllerSpreadsOverTheWholeGain)
{
    EXPECT_EQ (quillmoor::ControllerInput::gainOf (0), 0.0f);
    EXPECT_EQ (quillmoor::ControllerInput::gainOf (127), 1.0f);
    EXPECT_NEAR (quillmoor::ControllerInput::gainOf (64), 0.504f, 0.001f);
}

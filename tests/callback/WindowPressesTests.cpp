#include "callback/WindowPresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr std::size_t buttons = 3;
using Presses = quillmoor::WindowPresses<buttons>;

// Takes the window's presses on `sample` of a block of `length` and applies them; returns what
// was laid, as "sample button down".
std::vector<std::string> takeBlock (Presses& presses, quillmoor::Timeline& timeline, int length,
                                    int sample = 0)
{
    timeline.beginBlock (length);
    presses.beginBlock();
    presses.takeInto (timeline, sample);
    std::vector<std::string> laid;

    for (const auto& e : timeline.takeRest())
    {
        laid.push_back (std::to_string (e.sample) + " " + std::to_string (e.target) +
                        (e.value > 0 ? " down" : " up"));
        presses.apply (e.target, e.value > 0);
    }

    return laid;
}

using Laid = std::vector<std::string>;
} // namespace

TEST (WindowPresses, EachButtonsEdgesComeOneASampleFromWhereTheyAreTaken)
{
    Presses presses;
    quillmoor::Timeline timeline;

    // Two quick clicks of one button and a press of another, all between two blocks.
    presses.set (0, true);
    presses.set (0, false);
    presses.set (0, true);
    presses.set (0, false);
    presses.set (2, true);
    presses.set (2, true); // a repeat changes nothing

    EXPECT_EQ (takeBlock (presses, timeline, 64, 10),
               (Laid{ "10 0 down", "10 2 down", "11 0 up", "12 0 down", "13 0 up" }));
    EXPECT_EQ (presses.level (0), 0.0f);
    EXPECT_EQ (presses.level (2), 1.0f);

    // What does not fit the block comes at the next block's start, in order.
    presses.set (1, true);
    presses.set (1, false);
    presses.set (1, true);
    presses.set (2, false);
    EXPECT_EQ (takeBlock (presses, timeline, 2), (Laid{ "0 1 down", "0 2 up", "1 1 up" }));
    EXPECT_FALSE (presses.upAfterBlock (1, 1))
        << "the press still to come holds the button on the next block's first sample";
    EXPECT_EQ (takeBlock (presses, timeline, 2), Laid{ "0 1 down" });
    EXPECT_EQ (presses.level (1), 1.0f);
    EXPECT_TRUE (presses.upAfterBlock (0, 1));
}

// With no block taking them (the host stopped processing) the window may click on: the presses
// that find no room are dropped with their releases, so that no button is left held.
TEST (WindowPresses, ClicksWhileNoBlockTakesThemNeverLeaveAButtonHeld)
{
    Presses presses;
    quillmoor::Timeline timeline;

    for (int click = 0; click < 500; ++click)
    {
        presses.set (static_cast<std::size_t> (click % 3), true);

        if (click % 7 != 0)
            presses.set (static_cast<std::size_t> (click % 3), false);
    }

    for (std::size_t b = 0; b < buttons; ++b)
        presses.set (b, false);

    std::size_t edges = 0;

    for (int block = 0; block < 200; ++block)
        edges += takeBlock (presses, timeline, 16).size();

    EXPECT_GT (edges, 0u);
    EXPECT_EQ (edges % 2, 0u) << "every press came with its release";

    for (std::size_t b = 0; b < buttons; ++b)
        EXPECT_EQ (presses.level (b), 0.0f) << b;
}

/*
 * Checks how an overdub copies its source into a layer of its own during a first pass and then
 * keeps adding input to that layer on later passes. The tests record a ten-sample ramp, press
 * overdub at various offsets and compare output, stored elements and layer flags. With silent
 * input and full feedback the overdub must be inaudible, so the output has to stay the unbroken
 * ramp through presses, the end of the copy, undo and redo.
 */
#include <gtest/gtest.h>

#include "Scenario.h"

using looper::Fade;
using looper::LayerType;
using scenario::Event;
using scenario::Signal;

namespace
{
// A ten-sample loop recorded in toggle mode from sample 0 to 10 out of a ramp; silence after.
constexpr long loop = 10;

// `more` counts samples from the start of the recording, not from the end of the loop, so its
// first possible press in the finished loop is at 10.
std::vector<Event> loopThen (std::vector<Event> more)
{
    std::vector<Event> events{ { 0, Signal::recordPress }, { loop, Signal::recordPress } };
    events.insert (events.end(), more.begin(), more.end());
    return events;
}

looper::Engine makeEngine()
{
    looper::Engine engine (100, 5);
    scenario::setTriggerMode (engine, false);
    return engine;
}
} // namespace

TEST (Overdub, APressDuringARecordingClosesTheLoopAndStartsAnOverdubOnTheSameSample)
{
    auto engine = makeEngine();
    const auto output =
        scenario::play (engine, { { 0, Signal::recordPress }, { loop, Signal::overdubPress } }, loop + 1,
                        scenario::rampUntil (loop));

    const auto& record = engine.operations[0];
    const auto& overdub = engine.operations[1];
    EXPECT_EQ (engine.current, 1u);
    EXPECT_EQ (record.type, LayerType::Record);
    EXPECT_EQ (record.captureFade.state, Fade::State::Off);
    EXPECT_EQ (record.outputFade.state, Fade::State::Off);
    EXPECT_EQ (scenario::length (record), loop);
    EXPECT_EQ (overdub.type, LayerType::Overdub);
    EXPECT_EQ (overdub.source, 0u);
    EXPECT_TRUE (overdub.isCapturing());
    EXPECT_TRUE (overdub.isOverdubbing());
    EXPECT_EQ (overdub.start, loop);
    // The layer has its full length from the press on, although only one of its ten elements has
    // been copied so far.
    EXPECT_EQ (scenario::length (overdub), loop);
    EXPECT_EQ (output[loop], scenario::ramp (0));

    // Indexed by absolute sample number, although this call starts at loop + 1; the entries before
    // that are not compared.
    std::vector<float> rest;
    scenario::play (engine, {}, loop + 1, 6 * loop, scenario::rampUntil (loop), rest);

    for (long i = loop + 1; i < 6 * loop; ++i)
        ASSERT_EQ (rest[static_cast<std::size_t> (i)], scenario::ramp ((i - loop) % loop)) << "sample " << i;

    for (long k = 0; k < loop; ++k)
        EXPECT_EQ (engine.buffer[static_cast<std::size_t> (loop + k)], scenario::ramp (k));
}

class OverdubFirstPass : public ::testing::TestWithParam<long>
{
};

TEST_P (OverdubFirstPass, LastsOneSourceLengthAndLeavesTheSourceRotatedToWhereItWasPressed)
{
    const long press = GetParam();
    // Presses at 20, 23, 29 and 31 fall on source offsets 0, 3, 9 and 1.
    const long offset = (press - loop) % loop;
    auto engine = makeEngine();
    const std::vector<Event> events = loopThen ({ { press, Signal::overdubPress } });

    std::vector<float> output;
    // Stops right after the last copied sample, press + loop - 1, where the layer still counts as
    // capturing. The second call takes the same events and appends to the same output.
    scenario::play (engine, events, 0, press + loop, scenario::rampUntil (loop), output);
    const auto& layer = engine.operations[1];
    EXPECT_TRUE (layer.isCapturing());

    scenario::play (engine, events, press + loop, press + 4 * loop, scenario::rampUntil (loop), output);
    EXPECT_FALSE (layer.isCapturing());
    EXPECT_TRUE (layer.isOverdubbing());
    EXPECT_EQ (scenario::length (layer), loop);

    for (long k = 0; k < loop; ++k)
        EXPECT_EQ (scenario::element (engine, layer.start + k), scenario::ramp ((offset + k) % loop)) << k;

    // The source's musical start maps onto the same material in the new region.
    EXPECT_EQ (scenario::element (engine, layer.retriggerPosition), scenario::ramp (0));

    for (long i = loop; i < press + 4 * loop; ++i)
        ASSERT_EQ (output[static_cast<std::size_t> (i)], scenario::ramp ((i - loop) % loop))
            << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (PressedAtOffsets, OverdubFirstPass, ::testing::Values (20L, 23L, 29L, 31L));

TEST (Overdub, WithFeedbackOneHalfEachPassHalvesTheContentAndAddsTheInput)
{
    auto engine = makeEngine();
    engine.feedback = 0.5f;
    // A press at source offset 0, so element k of the layer matches element k of the ramp without
    // rotation.
    constexpr long press = 2 * loop;
    const auto input = [] (long sample) { return sample < loop ? scenario::ramp (sample) : 1.0f; };
    const auto output =
        scenario::play (engine, loopThen ({ { press, Signal::overdubPress } }), press + 6 * loop, input);

    std::vector<float> content;

    for (long k = 0; k < loop; ++k)
        content.push_back (scenario::ramp (k));

    for (long pass = 0; pass < 6; ++pass)
    {
        for (long k = 0; k < loop; ++k)
        {
            const auto sample = static_cast<std::size_t> (press + pass * loop + k);
            auto& expected = content[static_cast<std::size_t> (k)];
            // Each pass plays the content as it was before this pass added to it, so the first one
            // still gives the plain ramp. Element 9 goes 10, 6, 4, 3, 2.5, 2.25, closing in on 2.
            ASSERT_EQ (output[sample], expected) << "pass " << pass << ", element " << k;
            expected = 0.5f * expected + 1.0f;
        }
    }
}

TEST (Overdub, ARetrigPressWhileOverdubbingStopsTheOverdubAndRetriggersTheLayer)
{
    auto engine = makeEngine();
    constexpr long press = 23;
    // Five samples into the second pass, so the overdub is past its copy but still writing. The
    // input of 100 sets the overdubbed elements apart from the ramp: the musical start holds 1 +
    // 100 = 101.
    constexpr long retrig = press + loop + 5;
    const auto output = scenario::play (
        engine, loopThen ({ { press, Signal::overdubPress }, { retrig, Signal::retrig } }), retrig + 1,
        [] (long sample) { return sample < loop ? scenario::ramp (sample) : 100.0f; });

    const auto& layer = engine.operations[1];
    EXPECT_FALSE (layer.isOverdubbing());
    EXPECT_EQ (engine.writeLevel, 0.0f);
    // The retrig sample is the last one played, so `position` names the element just heard, not
    // the next one.
    EXPECT_EQ (layer.position, layer.retriggerPosition);
    EXPECT_EQ (output[retrig], scenario::element (engine, layer.retriggerPosition));
}

TEST (Overdub, AFirstPassInterruptedByUndoFinishesItsCopySoRedoBringsBackTheWholeLoop)
{
    auto engine = makeEngine();
    // The undo at 27 comes after four of the ten elements are copied. The other six must still
    // arrive while the recording is heard, or the redo at 50 would bring back a loop with gaps.
    const auto output = scenario::play (
        engine, loopThen ({ { 23, Signal::overdubPress }, { 27, Signal::undo }, { 50, Signal::redo } }), 90,
        scenario::rampUntil (loop));

    const auto& layer = engine.operations[1];
    EXPECT_EQ (engine.current, 1u);
    EXPECT_FALSE (layer.copying);

    for (long k = 0; k < loop; ++k)
        EXPECT_EQ (scenario::element (engine, layer.start + k), scenario::ramp ((3 + k) % loop)) << k;

    for (long i = loop; i < 90; ++i)
        ASSERT_EQ (output[static_cast<std::size_t> (i)], scenario::ramp ((i - loop) % loop))
            << "sample " << i;
}

#include <gtest/gtest.h>

#include "Scenario.h"

using looper::Fade;
using looper::LayerType;
using scenario::Event;
using scenario::Signal;

namespace
{
constexpr long n = 100; // the longest loop; the store holds 200
constexpr long loop = 30;

struct MultiplyCase
{
    const char* name;
    int overdubs;            // Overdub layers laid over the loop before the multiplication
    std::vector<long> drops; // the multiplication's length after each sample that dropped a layer
    std::size_t oldestAfter;
};

class GrowingMultiplication : public ::testing::TestWithParam<MultiplyCase>
{
};
} // namespace

TEST_P (GrowingMultiplication, DropsOnlyTheLayersItWouldOverwriteAndStopsAtTheLongestLoop)
{
    const auto& param = GetParam();
    looper::Engine engine (n, 5);
    scenario::setTriggerMode (engine, false);

    // Toggle mode: the loop at [0, 29], each Overdub layer a press that lays it, and once its
    // first pass is over a press that stops its overdub; then a multiplication never stopped.
    std::vector<Event> events{ { 0, Signal::recordPress }, { loop, Signal::recordPress } };
    long sample = 40;

    for (int i = 0; i < param.overdubs; ++i, sample += 40)
    {
        events.push_back ({ sample, Signal::overdubPress });
        events.push_back ({ sample + 35, Signal::overdubPress });
    }

    const long press = sample;
    events.push_back ({ press, Signal::multiplyPress });
    std::vector<float> output;
    scenario::play (engine, events, 0, press + 1, scenario::rampUntil (loop), output);

    const auto& layer = engine.operations[engine.current];
    ASSERT_EQ (layer.type, LayerType::Multiply);
    ASSERT_EQ (layer.start, loop * (1 + param.overdubs));

    std::vector<long> drops;
    long stoppedAtLength = -1;

    for (long i = press + 1; i < press + 3 * n; ++i)
    {
        const auto oldest = engine.oldest;
        const bool capturing = layer.isCapturing();
        scenario::play (engine, events, i, i + 1, scenario::rampUntil (loop), output);

        if (engine.oldest != oldest)
            drops.push_back (scenario::length (layer));

        if (capturing && !layer.isCapturing())
            stoppedAtLength = scenario::length (layer);
    }

    EXPECT_EQ (drops, param.drops);
    EXPECT_EQ (stoppedAtLength, n);
    EXPECT_EQ (engine.oldest, param.oldestAfter);
    EXPECT_EQ (layer.outputFade.state, Fade::State::On);

    // Nothing read was overwritten: the loop goes on unbroken, then the multiplied loop plays.
    for (long i = loop; i < press + n; ++i)
        ASSERT_EQ (output[static_cast<std::size_t> (i)], scenario::ramp (i % loop)) << "sample " << i;

    for (long i = press + n; i < press + 3 * n; ++i)
        ASSERT_EQ (output[static_cast<std::size_t> (i)], scenario::ramp ((press + (i - press) % n) % loop))
            << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (
    Histories, GrowingMultiplication,
    ::testing::Values (
        // With a store of one longest loop, both layers under it used to be dropped and the
        // lone multiplication closed itself; the doubled store keeps them.
        MultiplyCase{ "OverTwoLayersNothingIsDroppedAnyMoreInTheDoubledStore", 1, {}, 0 },
        // [120, 219] reaches the loop's first element (200 in the store) after 80 elements.
        MultiplyCase{ "OverFourLayersTheOldestIsDroppedOnce", 3, { 81 }, 1 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Capacity, ALayerLaidAfterAnOverdubThatTookItsWholeRegionDropsTheLayersItWritesInto)
{
    looper::Engine engine (n, 5);
    scenario::setTriggerMode (engine, false);

    // A 10-sample loop at [0, 9]; a multiplication of it that stops at the longest loop,
    // [10, 109]; an Overdub layer over that, whose region [110, 209] is taken whole and reaches
    // round the store of 200 into the loop's; then, during its first pass, a multiplication of
    // it, which begins at 210, that is on the first multiplication's first element.
    const std::vector<Event> events{ { 0, Signal::recordPress },
                                     { 10, Signal::recordPress },
                                     { 20, Signal::multiplyPress },
                                     { 130, Signal::overdubPress },
                                     { 140, Signal::multiplyPress } };
    std::vector<float> output;
    scenario::play (engine, events, 0, 140, scenario::rampUntil (10), output);
    ASSERT_EQ (scenario::length (engine.operations[1]), n);
    ASSERT_EQ (engine.operations[2].type, LayerType::Overdub);
    ASSERT_TRUE (engine.operations[2].isCapturing());
    ASSERT_EQ (engine.oldest, 0u);

    scenario::play (engine, events, 140, 141, scenario::rampUntil (10), output);
    EXPECT_EQ (engine.operations[3].type, LayerType::Multiply);
    EXPECT_EQ (engine.operations[3].start, 210);
    EXPECT_EQ (engine.oldest, 2u);
    EXPECT_EQ (engine.oldestStart, 110);
}

TEST (Capacity, ALayerInTheRedoRangeThatWouldOverwriteTheHeardOneLeavesTheHistory)
{
    looper::Engine engine (n, 5);
    scenario::setTriggerMode (engine, false);

    // A 60-sample loop at [0, 59], Overdub layers over it at [60, 119] and [120, 179], and a
    // third whose region [180, 239] reaches round the store of 200 into the loop's. Three undos
    // during its first pass bring the loop back while that layer, in the redo range now, goes
    // on copying towards the loop's first element.
    const std::vector<Event> events{ { 0, Signal::recordPress },    { 60, Signal::recordPress },
                                     { 70, Signal::overdubPress },  { 130, Signal::overdubPress },
                                     { 140, Signal::overdubPress }, { 200, Signal::overdubPress },
                                     { 210, Signal::overdubPress }, { 212, Signal::undo },
                                     { 214, Signal::undo },         { 216, Signal::undo } };
    std::vector<float> output;
    scenario::play (engine, events, 0, 217, scenario::ramp, output);

    ASSERT_EQ (engine.operations[3].start, 180);
    ASSERT_TRUE (engine.operations[3].copying);
    ASSERT_EQ (engine.current, 0u);
    ASSERT_EQ (engine.newest, 3u);
    const std::vector<float> loopMaterial (engine.buffer.begin(), engine.buffer.begin() + 60);

    // Its copy reaches the store's end 20 samples after it began: it leaves the history, and the
    // loop being heard is neither dropped nor written into.
    scenario::play (engine, events, 217, 300, scenario::ramp, output);

    EXPECT_FALSE (engine.empty);
    EXPECT_EQ (engine.oldest, 0u);
    EXPECT_EQ (engine.current, 0u);
    EXPECT_EQ (engine.newest, 0u);
    EXPECT_EQ (std::vector<float> (engine.buffer.begin(), engine.buffer.begin() + 60), loopMaterial);

    for (long i = 217; i < 300; ++i)
        ASSERT_EQ (output[static_cast<std::size_t> (i)], loopMaterial[static_cast<std::size_t> (i % 60)])
            << "sample " << i;

    // Nothing is left to bring back.
    scenario::play (engine, { { 300, Signal::redo } }, 300, 301, scenario::ramp, output);
    EXPECT_EQ (engine.current, 0u);
    EXPECT_EQ (engine.newest, 0u);
}

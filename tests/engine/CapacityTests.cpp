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

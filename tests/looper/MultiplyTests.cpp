/*
 * Checks what a multiplication leaves behind once a second press ends it: a layer as long as the
 * time between the presses, filled by repeating the source from the offset of the first press.
 * Both tests record a ramp, multiply it and compare stored elements and output exactly, one for
 * length and content, the other for the crossfade at the seam.
 */
#include <gtest/gtest.h>

#include "Scenario.h"

using looper::Fade;
using looper::LayerType;
using scenario::Event;
using scenario::Signal;

namespace
{
struct MultiplyCase
{
    long press;
    long stop;
};

class MultiplyLength : public ::testing::TestWithParam<MultiplyCase>
{
};
} // namespace

TEST_P (MultiplyLength, AStoppedMultiplicationKeepsTheLengthItReachedAndRepeatsTheSource)
{
    constexpr long loop = 10;
    const auto [press, stop] = GetParam();
    // Where in the source the press falls: 23 gives (23 - 10) % 10 = 3, so the layer begins with
    // source element 3.
    const long offset = (press - loop) % loop;
    looper::Engine engine (100, 5);
    scenario::setTriggerMode (engine, false);

    const auto output = scenario::play (engine,
                                        { { 0, Signal::recordPress },
                                          { loop, Signal::recordPress },
                                          { press, Signal::multiplyPress },
                                          { stop, Signal::multiplyPress } },
                                        stop + 60, scenario::rampUntil (loop));

    const auto& layer = engine.operations[1];
    const long length = stop - press;
    EXPECT_EQ (layer.type, LayerType::Multiply);
    EXPECT_FALSE (layer.isCapturing());
    EXPECT_EQ (scenario::length (layer), length);

    for (long k = 0; k < length; ++k)
        EXPECT_EQ (scenario::element (engine, layer.start + k), scenario::ramp ((offset + k) % loop)) << k;

    for (long i = loop; i < stop; ++i)
        ASSERT_EQ (output[static_cast<std::size_t> (i)], scenario::ramp ((i - loop) % loop))
            << "sample " << i;

    // The layer now loops over its own length. Pressed at 23 and 48 it has 25 samples, so it ends
    // on source offset (3 + 24) % 10 = 7 and jumps back to 3.
    for (long k = 0; k < 60; ++k)
        ASSERT_EQ (output[static_cast<std::size_t> (stop + k)], scenario::ramp ((offset + k % length) % loop))
            << "sample " << stop + k;
}

INSTANTIATE_TEST_SUITE_P (Lengths, MultiplyLength,
                          ::testing::Values (MultiplyCase{ 20, 45 }, MultiplyCase{ 23, 48 },
                                             MultiplyCase{ 27, 34 }));

TEST (Multiply, TheSeamCrossfadesFromTheContinuingSourceIntoTheLayersOwnBeginning)
{
    constexpr long loop = 200;
    constexpr long press = 250; // source offset 50
    // Two and a half passes: the stop at 750 finds the source at offset 150, not 50, so the two
    // sides of the crossfade differ.
    constexpr long stop = press + 5 * loop / 2;
    looper::Engine engine (2000, 5);
    scenario::setTriggerMode (engine, false);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);

    const auto output = scenario::play (engine,
                                        { { 0, Signal::recordPress },
                                          { loop, Signal::recordPress },
                                          { press, Signal::multiplyPress },
                                          { stop, Signal::multiplyPress } },
                                        stop + loop, scenario::rampUntil (loop));

    const auto& source = engine.operations[0];
    const auto& layer = engine.operations[1];
    ASSERT_EQ (scenario::length (layer), stop - press);

    const auto sourceAt = [&] (long offset)
    { return scenario::element (engine, source.start + offset % loop); };
    const auto capture = scenario::rampGains (false, scenario::fadeSeconds, 150);

    for (long k = 0; k < 150; ++k)
    {
        const float a = capture[static_cast<std::size_t> (k)];
        const float own = sourceAt (50 + k);
        const float continuing = sourceAt (150 + k);
        // `a` weighs the source playing on past the stop, the rest the layer's own beginning. The
        // blend is both heard and stored in the layer's first elements.
        const float expected = (1.0f - a) * 1.0f * own + a * continuing;
        ASSERT_EQ (scenario::element (engine, layer.start + k), expected) << "element " << k;
        ASSERT_EQ (output[static_cast<std::size_t> (stop + k)], expected) << "sample " << stop + k;
    }
}

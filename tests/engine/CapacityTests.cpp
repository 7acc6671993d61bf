#include <gtest/gtest.h>

#include "Scenario.h"

using looper::Fade;
using looper::LayerType;
using scenario::Signal;

TEST (Capacity, AGrowingMultiplicationDropsTheOldestLayersOneByOneThenClosesAtTheBufferLength)
{
    constexpr long n = 100;
    looper::Engine engine (n, 5);
    scenario::setTriggerMode (engine, false);

    // A 30-sample loop at [0, 29], an Overdub layer over it at [30, 59], then a multiplication
    // from 60 on that is never stopped.
    const std::vector<scenario::Event> events{ { 0, Signal::recordPress },
                                               { 30, Signal::recordPress },
                                               { 40, Signal::overdubPress },
                                               { 75, Signal::overdubPress },
                                               { 80, Signal::multiplyPress } };
    std::vector<float> output;
    scenario::play (engine, events, 0, 81, scenario::rampUntil (30), output);

    const auto& layer = engine.operations[2];
    ASSERT_EQ (layer.type, LayerType::Multiply);
    ASSERT_EQ (layer.start, 60);

    std::vector<long> dropsAtLength;
    long closedAtLength = -1;

    for (long sample = 81; sample < 300; ++sample)
    {
        const auto oldest = engine.oldest;
        const bool capturing = layer.isCapturing();
        scenario::play (engine, events, sample, sample + 1, scenario::rampUntil (30), output);

        if (engine.oldest != oldest)
            dropsAtLength.push_back (scenario::length (layer));

        if (capturing && !layer.isCapturing())
            closedAtLength = scenario::length (layer);
    }

    // Each drop happens on the sample that writes the dropped layer's first element: [0, 29]
    // once 40 elements are laid down, [30, 59] once 70 are.
    EXPECT_EQ (dropsAtLength, (std::vector<long>{ 41, 71 }));
    EXPECT_EQ (closedAtLength, n);
    EXPECT_EQ (engine.oldest, 2u);
    EXPECT_EQ (engine.oldestStart, 60);
    EXPECT_EQ (layer.outputFade.state, Fade::State::On);
}

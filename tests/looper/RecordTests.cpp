/*
 * Plays timed presses and a synthetic input through a fresh looper::Engine, then checks the
 * output, the buffer and the current layer to see how a recording starts, closes and turns into a
 * playing loop. The input is a function of the sample number, so an expected value such as ramp
 * (5) tells which input sample must lie there, and comparisons are exact. Trigger mode and fade
 * times, where a test needs them, are set before the play.
 */
#include <gtest/gtest.h>

#include "Scenario.h"

using looper::Fade;
using looper::LayerType;
using scenario::Event;
using scenario::Signal;

TEST (Record, APressOnAFreshEngineWritesItsFirstSampleAtTheRegionStartOnThatSample)
{
    looper::Engine engine (100, 5);
    // Six samples are played, 0 to 5, so the press on sample 5 leaves exactly one sample to
    // capture: element 0 is written and element 1 must still be untouched.
    const auto output = scenario::play (engine, { { 5, Signal::recordPress } }, 6, scenario::ramp);

    const auto& layer = engine.operations[engine.current];
    EXPECT_EQ (layer.type, LayerType::Record);
    EXPECT_TRUE (layer.isCapturing());
    EXPECT_EQ (layer.start, 0);
    EXPECT_EQ (layer.position, 0);
    EXPECT_EQ (engine.buffer[0], scenario::ramp (5));
    EXPECT_EQ (engine.buffer[1], 0.0f);
    EXPECT_EQ (output[5], 0.0f);
    EXPECT_FALSE (engine.empty);
    EXPECT_EQ (engine.writeLevel, 1.0f);
}

struct ClosingCase
{
    // Becomes the test's suffix, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest requires.
    const char* name;
    bool hold;
    // Both cases act on samples 2, 5 and 12, so one set of expectations serves them. The event on
    // 5 is the one to ignore: closing there would give a length of 3 instead of 10.
    std::vector<Event> events;
};

class RecordClosing : public ::testing::TestWithParam<ClosingCase>
{
};

TEST_P (RecordClosing, TheLoopHoldsExactlyTheSamplesRecordedAndPlaysThemFromItsStart)
{
    looper::Engine engine (100, 5);
    scenario::setTriggerMode (engine, GetParam().hold);
    const auto output = scenario::play (engine, GetParam().events, 60, scenario::rampUntil (12));

    const auto& layer = engine.operations[engine.current];
    EXPECT_EQ (scenario::length (layer), 10);
    EXPECT_FALSE (layer.isCapturing());
    EXPECT_EQ (engine.writeLevel, 0.0f);

    // The loop holds input samples 2 to 11 and is heard from sample 12, the closing one. At k = 13
    // the output is ramp (2 + 3), the fourth element on the second pass. The last k, 47, is sample
    // 59, the end of the play.
    for (long k = 0; k < 48; ++k)
        ASSERT_EQ (output[static_cast<std::size_t> (12 + k)], scenario::ramp (2 + k % 10))
            << "sample " << 12 + k;
}

INSTANTIATE_TEST_SUITE_P (Modes, RecordClosing,
                          ::testing::Values (ClosingCase{ "ToggleIgnoresTheReleaseAndClosesOnTheSecondPress",
                                                          false,
                                                          { { 2, Signal::recordPress },
                                                            { 5, Signal::recordRelease },
                                                            { 12, Signal::recordPress } } },
                                             ClosingCase{ "HoldIgnoresASecondPressAndClosesOnTheRelease",
                                                          true,
                                                          { { 2, Signal::recordPress },
                                                            { 5, Signal::recordPress },
                                                            { 12, Signal::recordRelease } } }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// There is no second press: the capacity of 64 alone closes the loop, and sample 64 must already
// play element 0.
TEST (Record, ALoneRecordingThatFillsTheBufferClosesItselfAtExactlyItsLength)
{
    constexpr long n = 64;
    looper::Engine engine (n, 5);
    scenario::setTriggerMode (engine, false);
    const auto output =
        scenario::play (engine, { { 0, Signal::recordPress } }, 3 * n, scenario::rampUntil (n));

    const auto& layer = engine.operations[engine.current];
    EXPECT_EQ (scenario::length (layer), n);
    EXPECT_EQ (layer.captureFade.state, Fade::State::Off);
    EXPECT_EQ (layer.outputFade.state, Fade::State::On);

    for (long k = 0; k < 2 * n; ++k)
        ASSERT_EQ (output[static_cast<std::size_t> (n + k)], scenario::ramp (k % n)) << "sample " << n + k;
}

TEST (Record, TheSeamFadesTheFollowingInputOutOfTheLoopStartWhileTheRecordingFadesIn)
{
    constexpr long loop = 400;
    // Room for 1000 samples, so that the second press closes the loop of 400 and not a full
    // buffer.
    looper::Engine engine (1000, 5);
    scenario::setTriggerMode (engine, false);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);

    // Recorded material is 1, the input after the close is 0: the seam shows the capture fade.
    const auto output = scenario::play (engine, { { 0, Signal::recordPress }, { loop, Signal::recordPress } },
                                        2 * loop, [] (long sample) { return sample < loop ? 1.0f : 0.0f; });

    const auto capture = scenario::rampGains (false, scenario::fadeSeconds, 200);
    const auto playback = scenario::rampGains (true, scenario::fadeSeconds, 200);

    for (std::size_t k = 0; k < 200; ++k)
    {
        // After the close the input is 0, so the blend leaves only the recorded 1 scaled by 1 -
        // capture[k]. The output shows the playback gain alone: each element is heard as recorded,
        // before the blend changes it. The fade takes 120 samples, so checking 200 covers its end
        // too.
        ASSERT_EQ (engine.buffer[k], 1.0f - capture[k]) << "element " << k;
        ASSERT_EQ (output[loop + k], playback[k]) << "sample " << loop + k;
    }

    EXPECT_EQ (engine.operations[engine.current].captureFade.state, Fade::State::Off);
}

class RecordFromEmpty : public ::testing::TestWithParam<Signal>
{
};

TEST_P (RecordFromEmpty, AnOverdubOrMultiplyPressOnAnEmptyEngineStartsARecording)
{
    looper::Engine engine (100, 5);
    scenario::setTriggerMode (engine, false);
    scenario::play (engine, { { 3, GetParam() } }, 8, scenario::ramp);

    const auto& layer = engine.operations[engine.current];
    EXPECT_EQ (layer.type, LayerType::Record);
    EXPECT_TRUE (layer.isCapturing());
    EXPECT_FALSE (layer.isOverdubbing());
    // Samples 3 to 7 are captured, the press's own included, which makes 5 while the recording is
    // still open.
    EXPECT_EQ (scenario::length (layer), 5);
    EXPECT_EQ (engine.buffer[0], scenario::ramp (3));
    EXPECT_EQ (engine.buffer[4], scenario::ramp (7));
}

INSTANTIATE_TEST_SUITE_P (Signals, RecordFromEmpty,
                          ::testing::Values (Signal::overdubPress, Signal::multiplyPress));

/*
 * Plays timed presses through a looper::Engine and checks what a retrig press does to the layer
 * being heard or recorded. The helpers in scenario configure the engine first, then run it over a
 * list of events, each tied to a sample number. The tests compare the resulting output sample by
 * sample, or look into the engine's buffer and layers afterwards. Float comparisons are exact, so
 * a shift of a single sample or a differently rounded blend fails.
 */
#include <gtest/gtest.h>

#include "Scenario.h"

using looper::LayerType;
using scenario::Event;
using scenario::Signal;

TEST (Retrigger, TheRestartedHeadFadesInWhileTheOldHeadPlaysOnAndFadesOut)
{
    constexpr long loop = 200;
    // Playback starts at 200, so sample 451 is 251 samples in, and 251 % 200 = 51 is the offset
    // the old head would play next. The expected value below therefore reads the old head from 51
    // + k. With k up to 139 it reaches 190, so it needs no wrap at the loop end.
    constexpr long retrig = 451; // the head was on offset 50
    looper::Engine engine (2000, 5);
    scenario::setTriggerMode (engine, false);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);

    const auto output = scenario::play (
        engine, { { 0, Signal::recordPress }, { loop, Signal::recordPress }, { retrig, Signal::retrig } },
        retrig + 140, scenario::rampUntil (loop));

    const auto restarted = scenario::rampGains (true, scenario::fadeSeconds, 140);

    for (std::size_t k = 0; k < 140; ++k)
    {
        const float d = restarted[k];
        // The two gains add up to one: at d = 0.25 the output is a quarter of the restarted head
        // and three quarters of the old one. The order of the float operations matters, because
        // the comparison allows no rounding difference.
        const float expected = engine.buffer[k] * d + (1.0f - d) * engine.buffer[51 + k];
        ASSERT_EQ (output[retrig + k], expected) << "sample " << retrig + k;
    }
}

// A capturing layer used to be skipped for the sample of a retrig press (a one-sample dropout,
// and the layer fell one sample behind); now it is only left unretriggered.
TEST (Retrigger, APressNoLongerSkipsACapturingLayerItKeepsRecordingUnretriggered)
{
    looper::Engine engine (100, 5);
    scenario::setTriggerMode (engine, false);
    scenario::play (engine,
                    { { 0, Signal::recordPress }, { 5, Signal::retrig }, { 10, Signal::recordPress } }, 10,
                    scenario::ramp);

    // The retrig at 5 falls halfway through the recording. One skipped sample would leave a length
    // of 9 and shift the later buffer entries, so both length and contents are checked.
    const auto& layer = engine.operations[0];
    EXPECT_EQ (scenario::length (layer), 10);

    for (std::size_t k = 0; k < 10; ++k)
        EXPECT_EQ (engine.buffer[k], scenario::ramp (static_cast<long> (k)));
}

TEST (Retrigger, AnOverdubInItsFirstPassIsNotRetriggeredAndKeepsSounding)
{
    looper::Engine engine (100, 5);
    scenario::setTriggerMode (engine, false);
    const auto output = scenario::play (engine,
                                        { { 0, Signal::recordPress },
                                          { 10, Signal::recordPress },
                                          { 23, Signal::overdubPress },
                                          { 27, Signal::retrig } },
                                        60, scenario::rampUntil (10));

    const auto& layer = engine.operations[1];
    EXPECT_FALSE (layer.isOverdubbing());
    EXPECT_FALSE (layer.isCapturing());

    // The retrig at 27 comes 4 samples into the overdub, inside its first ten-sample pass. The
    // loop must run on without a jump: sample 27 is still ramp (7), where a restart would give
    // ramp (0).
    for (long i = 10; i < 60; ++i)
        ASSERT_EQ (output[static_cast<std::size_t> (i)], scenario::ramp ((i - 10) % 10)) << "sample " << i;
}

namespace
{
struct RestartCase
{
    // Becomes the suffix of the test's name, so it must be unique in the suite and use only
    // characters GoogleTest accepts there.
    const char* name;
    LayerType type;
    std::vector<Event> events; // a ten-sample loop, then a layer built on it
    // Sample of the retrig press. The test appends it after the events, so it must be later than
    // the last of them.
    long retrig;
};

class RetriggerPoint : public ::testing::TestWithParam<RestartCase>
{
};
} // namespace

TEST_P (RetriggerPoint, TheLayerRestartsOnTheMaterialThatBeganTheLoop)
{
    const auto& param = GetParam();
    looper::Engine engine (100, 5);
    scenario::setTriggerMode (engine, false);
    auto events = param.events;
    events.push_back ({ param.retrig, Signal::retrig });
    const auto output = scenario::play (engine, events, param.retrig + 30, scenario::rampUntil (10));

    const auto& layer = engine.operations[engine.current];
    ASSERT_EQ (layer.type, param.type);

    // An overdub is exempt because its retrigger point need not be its start.
    if (param.type != LayerType::Overdub)
    {
        EXPECT_EQ (layer.retriggerPosition, layer.start);
    }

    for (long k = 0; k < 30; ++k)
    {
        // The modulo lets the 30 checked samples run past the layer's end: for the ten-sample
        // Record layer, k = 13 gives offset 3.
        const auto offset = (layer.retriggerPosition - layer.start + k) % scenario::length (layer);
        ASSERT_EQ (output[static_cast<std::size_t> (param.retrig + k)],
                   scenario::element (engine, layer.start + offset))
            << "sample " << param.retrig + k;
    }

    // The loop above takes the retrigger position from the engine itself, so a wrong position
    // could still agree with the output. This ties the first sample to the recorded input instead.
    // In the Record case, sample 33 would be ramp (3) without the restart.
    EXPECT_EQ (output[static_cast<std::size_t> (param.retrig)], scenario::ramp (0));
}

INSTANTIATE_TEST_SUITE_P (Types, RetriggerPoint,
                          ::testing::Values (RestartCase{ "Record",
                                                          LayerType::Record,
                                                          { { 0, Signal::recordPress },
                                                            { 10, Signal::recordPress } },
                                                          33 },
                                             RestartCase{ "OverdubMapsTheSourcesRetriggerPoint",
                                                          LayerType::Overdub,
                                                          { { 0, Signal::recordPress },
                                                            { 10, Signal::recordPress },
                                                            { 23, Signal::overdubPress },
                                                            { 35, Signal::overdubPress } },
                                                          41 },
                                             RestartCase{ "OverdubOfAnOverdub",
                                                          LayerType::Overdub,
                                                          { { 0, Signal::recordPress },
                                                            { 10, Signal::recordPress },
                                                            { 23, Signal::overdubPress },
                                                            { 35, Signal::overdubPress },
                                                            { 47, Signal::overdubPress } },
                                                          66 },
                                             RestartCase{ "Multiply",
                                                          LayerType::Multiply,
                                                          { { 0, Signal::recordPress },
                                                            { 10, Signal::recordPress },
                                                            { 20, Signal::multiplyPress },
                                                            { 45, Signal::multiplyPress } },
                                                          60 }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// A retrig within a running crossfade used to restart it from 0, dropping the old head while it
// was heard. It waits instead: the crossfade plays to its end, and the retrig comes on the next
// sample, as if pressed there.
TEST (Retrigger, APressWithinARunningCrossfadeComesOnTheSampleAfterItEnds)
{
    constexpr long loop = 200;
    constexpr long first = 451;
    constexpr long second = first + 40;
    constexpr long length = first + 600;

    const auto perform = [] (std::vector<Event> retrigs, looper::Engine& engine)
    {
        scenario::setTriggerMode (engine, false);
        scenario::setFadeTimes (engine, scenario::fadeSeconds);
        // Put in front so that the events stay in time order.
        retrigs.insert (retrigs.begin(), { { 0, Signal::recordPress }, { loop, Signal::recordPress } });
        return scenario::play (engine, retrigs, length, scenario::rampUntil (loop));
    };

    // Where the first retrig's crossfade ends.
    looper::Engine once (2000, 5);
    scenario::setTriggerMode (once, false);
    scenario::setFadeTimes (once, scenario::fadeSeconds);
    std::vector<float> onceOutput;
    long ended = -1;
    scenario::play (once,
                    { { 0, Signal::recordPress }, { loop, Signal::recordPress }, { first, Signal::retrig } },
                    0, first + 1, scenario::rampUntil (loop), onceOutput);

    // Advances one sample per call so that the fade can be read after each. If it never reaches 1,
    // ended stays -1 and the assertion below fails.
    for (long i = first + 1; ended < 0 && i < length; ++i)
    {
        scenario::play (once, {}, i, i + 1, scenario::rampUntil (loop), onceOutput);

        if (once.operations[0].retriggerFade.value == 1.0f)
            ended = i;
    }

    // Proves that the second press really falls inside the crossfade; otherwise the comparisons
    // would say nothing about waiting.
    ASSERT_GT (ended, second);

    looper::Engine pressedWithin (2000, 5);
    const auto within = perform ({ { first, Signal::retrig }, { second, Signal::retrig } }, pressedWithin);
    looper::Engine pressedAfter (2000, 5);
    const auto after = perform ({ { first, Signal::retrig }, { ended + 1, Signal::retrig } }, pressedAfter);

    for (long i = 0; i < length; ++i)
        ASSERT_EQ (within[static_cast<std::size_t> (i)], after[static_cast<std::size_t> (i)])
            << "sample " << i;

    // Equality with the later press is not enough: this also shows that the waiting press leaves
    // the rest of the fade untouched. It stops at ended, since the single-retrig run was rendered
    // no further.
    for (long i = second; i <= ended; ++i)
        ASSERT_EQ (within[static_cast<std::size_t> (i)], onceOutput[static_cast<std::size_t> (i)])
            << "sample " << i;

    // Both presses count, so the waiting one was neither lost nor run twice, and nothing is left
    // pending.
    EXPECT_EQ (pressedWithin.operations[0].retriggers, 2u);
    EXPECT_FALSE (pressedWithin.retrigWaits);
}

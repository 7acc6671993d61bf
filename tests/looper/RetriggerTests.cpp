#include <gtest/gtest.h>

#include "Scenario.h"

using looper::LayerType;
using scenario::Event;
using scenario::Signal;

TEST (Retrigger, TheRestartedHeadFadesInWhileTheOldHeadPlaysOnAndFadesOut)
{
    constexpr long loop = 200;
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

    for (long i = 10; i < 60; ++i)
        ASSERT_EQ (output[static_cast<std::size_t> (i)], scenario::ramp ((i - 10) % 10)) << "sample " << i;
}

namespace
{
struct RestartCase
{
    const char* name;
    LayerType type;
    std::vector<Event> events; // a ten-sample loop, then a layer built on it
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

    if (param.type != LayerType::Overdub)
    {
        EXPECT_EQ (layer.retriggerPosition, layer.start);
    }

    for (long k = 0; k < 30; ++k)
    {
        const auto offset = (layer.retriggerPosition - layer.start + k) % scenario::length (layer);
        ASSERT_EQ (output[static_cast<std::size_t> (param.retrig + k)],
                   scenario::element (engine, layer.start + offset))
            << "sample " << param.retrig + k;
    }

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

/*
 * Checks how long a recording can grow once the history is empty, in an engine whose longest loop
 * is 100 samples. Each case supplies the events that empty the history and the sample of the next
 * record press. The test plays to one sample short of the limit, then two samples more on the same
 * engine, and looks at the layer on both sides of its closing.
 */
#include <gtest/gtest.h>

#include "Scenario.h"

using looper::Fade;
using scenario::Event;
using scenario::Signal;

// After the history has been emptied, the oldest retained layer is the new recording itself: it
// must be able to grow to the whole buffer before it closes.
namespace
{
constexpr long n = 100;

struct EmptiedCase
{
    const char* name;
    std::vector<Event> events; // hold mode; the history ends empty by `record`
    long record;
};

class LongestLoopAfterEmptying : public ::testing::TestWithParam<EmptiedCase>
{
};

std::vector<Event> overdubsThenUndos (int overdubs, int undos)
{
    std::vector<Event> events{ { 0, Signal::recordPress }, { 10, Signal::recordRelease } };

    for (int i = 0; i < overdubs; ++i)
    {
        events.push_back ({ 20 + 20 * i, Signal::overdubPress });
        events.push_back ({ 25 + 20 * i, Signal::overdubRelease });
    }

    // The undos fall on consecutive samples after the last overdub release: with 5 overdubs that
    // release is at 105 and the undos are at 120 to 124.
    for (int i = 0; i < undos; ++i)
        events.push_back ({ 20 + 20 * overdubs + i, Signal::undo });

    return events;
}
} // namespace

TEST_P (LongestLoopAfterEmptying, ANewRecordingGrowsToExactlyTheBufferLengthBeforeItClosesItself)
{
    const auto& param = GetParam();
    looper::Engine engine (n, 5);
    scenario::setTriggerMode (engine, true);
    auto events = param.events;
    // No release follows, so in hold mode only the length limit can end this recording.
    events.push_back ({ param.record, Signal::recordPress });

    scenario::play (engine, events, param.record + n - 1, scenario::ramp);
    const auto& layer = engine.operations[engine.current];
    EXPECT_TRUE (layer.isCapturing());
    EXPECT_EQ (engine.oldestStart, layer.start);

    // The events have been played already, so none are passed. For a press at 70 the first call
    // ended with sample 168, the 99th of the recording; this one plays 169, which fills it, and
    // 170. The reference `layer` shows the new state.
    std::vector<float> rest;
    scenario::play (engine, {}, param.record + n - 1, param.record + n + 1, scenario::ramp, rest);
    EXPECT_FALSE (layer.isCapturing());
    EXPECT_EQ (layer.outputFade.state, Fade::State::On);
    EXPECT_EQ (scenario::length (layer), n);
    EXPECT_EQ (scenario::element (engine, layer.start), scenario::ramp (param.record));
    EXPECT_EQ (scenario::element (engine, layer.end), scenario::ramp (param.record + n - 1));
}

INSTANTIATE_TEST_SUITE_P (Histories, LongestLoopAfterEmptying,
                          ::testing::Values (EmptiedCase{ "AfterAReset",
                                                          []
                                                          {
                                                              auto events = overdubsThenUndos (1, 0);
                                                              events.push_back ({ 60, Signal::reset });
                                                              return events;
                                                          }(),
                                                          70 },
                                             EmptiedCase{ "AfterUndoPastTheOldestOnceTheRingHasWrapped",
                                                          overdubsThenUndos (5, 5), 130 }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

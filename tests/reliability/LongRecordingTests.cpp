#include <gtest/gtest.h>

#include <cstdint>

#include "../fuzz/EngineInvariants.h"
#include "looper/Engine.h"

namespace
{
constexpr unsigned long bufferLength = 48;
constexpr float samplePeriod = 1.0f / 48000.0f;

void press (looper::Engine& engine, std::int32_t looper::Engine::*trigger)
{
    engine.*trigger = 1;
    engine.process (samplePeriod, 0.25f);
    engine.*trigger = 0;
}

void run (looper::Engine& engine, int samples)
{
    for (int i = 0; i < samples; ++i)
        engine.process (samplePeriod, 0.25f);
}
} // namespace

// A loop longer than half the buffer, overdubbed and then recorded over at once: the Overdub
// layer's region wraps into its source, so the oldest layer's start no longer lies ahead of the
// new recording. The recording must still close itself at the buffer's length.
TEST (LongRecording, ARecordingOverAWrappedOverdubClosesAtTheBufferLength)
{
    looper::Engine engine (bufferLength, 5);

    // Hold mode: the overdub press ends the 42-sample recording.
    press (engine, &looper::Engine::recordTrigger);
    run (engine, 41);
    press (engine, &looper::Engine::overdubTrigger);
    press (engine, &looper::Engine::recordTrigger);

    const auto recording = engine.current;
    run (engine, 3 * static_cast<int> (bufferLength));

    const auto& layer = engine.operations[recording];
    EXPECT_EQ (layer.type, looper::Operation::Type::Record);
    EXPECT_NE (layer.captureFade.state, looper::Fade::State::On);
    EXPECT_EQ (layer.end - layer.start + 1, static_cast<std::int32_t> (bufferLength));
    EXPECT_STREQ (quillmoor::checks::engineFault (engine), nullptr);
}

// A retrig press on the sample a recording starts skips it (it is capturing); one on the next
// sample, when a toggle press has already stopped it before its first sample was rendered,
// must not move its head back out of its region.
TEST (LongRecording, ARetrigBeforeARecordingsFirstSampleKeepsItInItsRegion)
{
    looper::Engine engine (bufferLength, 5);
    engine.recordHold = false;

    engine.recordTrigger = 1;
    engine.retrigTrigger = 1;
    engine.process (samplePeriod, 0.7f);
    engine.process (samplePeriod, 0.7f);

    EXPECT_STREQ (quillmoor::checks::engineFault (engine), nullptr);
}

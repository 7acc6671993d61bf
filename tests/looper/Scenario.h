/*
 * Drives an engine through a scripted performance and offers the inputs and readings that tests
 * compare it with. For each sample the triggers are cleared, the events stamped with that sample
 * are written into the engine's fields, and process is called once, its result stored at the
 * sample's own index. A trigger is thus a pulse one sample long, while a flip changes a flag that
 * lasts. The drivers are templates, so the same script can run on engines of different types.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "looper/Engine.h"

// A small scenario fixture: a list of (sample, signal) events played into an engine, one
// process call per sample, with the outputs kept for checking.
namespace scenario
{

// A press is written as 1 and a release as -1; undo, redo, retrig and reset have no release. A new
// signal needs a case in apply, whose switch has no default and would pass over it.
enum class Signal
{
    recordPress,
    recordRelease,
    overdubPress,
    overdubRelease,
    multiplyPress,
    multiplyRelease,
    undo,
    redo,
    retrig,
    reset,
    flip, // the owner turns the loop's direction: not a trigger signal, the flag stays
    replacePress,
    replaceRelease,
    substitutePress,
    substituteRelease,
    insertPress,
    insertRelease
};

// The sample counts from the start of the performance, not of one play call. The list need not be
// sorted, but events on one sample are applied in list order: a later one on the same trigger
// replaces the earlier, and two flips cancel out.
struct Event
{
    long sample;
    Signal signal;
};

constexpr float sampleRate = 48000.0f;
constexpr float dt = 1.0f / sampleRate;
constexpr float fadeSeconds = 0.0025f; // 120 samples at 48 kHz

template <typename EngineType>
void setTriggerMode (EngineType& engine, bool hold)
{
    engine.recordHold = hold;
    engine.overdubHold = hold;
    engine.multiplyHold = hold;
    engine.replaceHold = hold;
    engine.substituteHold = hold;
    engine.insertHold = hold;
}

template <typename EngineType>
void setFadeTimes (EngineType& engine, float seconds)
{
    engine.captureFadeTimes = { seconds, seconds };
    engine.outputFadeTimes = { seconds, seconds };
    engine.retriggerFadeTimes = { seconds, seconds };
}

// Leaves the modes, the fade times and the reverse flag alone, and also locateTrigger and slip,
// which a test that sets them has to look after itself.
template <typename EngineType>
void clearTriggers (EngineType& engine)
{
    engine.recordTrigger = 0;
    engine.overdubTrigger = 0;
    engine.multiplyTrigger = 0;
    engine.undoTrigger = 0;
    engine.redoTrigger = 0;
    engine.retrigTrigger = 0;
    engine.resetTrigger = 0;
    engine.replaceTrigger = 0;
    engine.substituteTrigger = 0;
    engine.insertTrigger = 0;
}

template <typename EngineType>
void apply (EngineType& engine, Signal signal)
{
    switch (signal)
    {
        case Signal::recordPress:
            engine.recordTrigger = 1;
            break;
        case Signal::recordRelease:
            engine.recordTrigger = -1;
            break;
        case Signal::overdubPress:
            engine.overdubTrigger = 1;
            break;
        case Signal::overdubRelease:
            engine.overdubTrigger = -1;
            break;
        case Signal::multiplyPress:
            engine.multiplyTrigger = 1;
            break;
        case Signal::multiplyRelease:
            engine.multiplyTrigger = -1;
            break;
        case Signal::undo:
            engine.undoTrigger = 1;
            break;
        case Signal::redo:
            engine.redoTrigger = 1;
            break;
        case Signal::retrig:
            engine.retrigTrigger = 1;
            break;
        case Signal::reset:
            engine.resetTrigger = 1;
            break;
        case Signal::flip:
            engine.reverse = !engine.reverse;
            break;
        case Signal::replacePress:
            engine.replaceTrigger = 1;
            break;
        case Signal::replaceRelease:
            engine.replaceTrigger = -1;
            break;
        case Signal::substitutePress:
            engine.substituteTrigger = 1;
            break;
        case Signal::substituteRelease:
            engine.substituteTrigger = -1;
            break;
        case Signal::insertPress:
            engine.insertTrigger = 1;
            break;
        case Signal::insertRelease:
            engine.insertTrigger = -1;
            break;
    }
}

using Input = std::function<float (long)>;

/** Every sample distinct and exact in float: the buffer shows which input landed where. */
inline float ramp (long sample)
{
    // Adding one keeps sample 0 apart from silence. Floats hold whole numbers exactly up to
    // 16777216, which is as far as the ramp stays distinct.
    return static_cast<float> (sample + 1);
}

/** The ramp while the first loop is recorded (samples before `end`), silence afterwards. */
inline Input rampUntil (long end)
{
    return [end] (long sample) { return sample < end ? ramp (sample) : 0.0f; };
}

/** Plays samples [from, to) into the engine; events outside the range are ignored. */
template <typename EngineType>
void play (EngineType& engine, const std::vector<Event>& events, long from, long to, const Input& input,
           std::vector<float>& output, float samplePeriod = dt)
{
    // Only ever grows, so consecutive calls can share one output; samples skipped between two
    // calls stay 0.
    if (output.size() < static_cast<std::size_t> (to))
        output.resize (static_cast<std::size_t> (to), 0.0f);

    for (long sample = from; sample < to; ++sample)
    {
        clearTriggers (engine);

        for (const auto& event : events)
            if (event.sample == sample)
                apply (engine, event.signal);

        output[static_cast<std::size_t> (sample)] = engine.process (samplePeriod, input (sample));
    }

    // A trigger set on the last sample would otherwise still stand when the test next calls
    // process itself.
    clearTriggers (engine);
}

template <typename EngineType>
std::vector<float> play (EngineType& engine, const std::vector<Event>& events, long length,
                         const Input& input, float samplePeriod = dt)
{
    std::vector<float> output;
    play (engine, events, 0, length, input, output, samplePeriod);
    return output;
}

inline long length (const looper::Operation& layer)
{
    // The end is the layer's last sample, not one past it: start 0 and end 999 make 1000.
    return long{ layer.end } - layer.start + 1;
}

inline float element (const looper::Engine& engine, std::int64_t position)
{
    const auto size = static_cast<std::int64_t> (engine.buffer.size());
    // The remainder of a negative number is negative in C++, hence the added size and second
    // remainder. With a store of 6000, position -1 reads element 5999 and position 6000 reads
    // element 0. The buffer must not be empty.
    return engine.buffer[static_cast<std::size_t> (((position % size) + size) % size)];
}

/** The gains a fade with these times takes on successive updates after a restart or release. */
inline std::vector<float> rampGains (bool rising, float seconds, std::size_t count)
{
    looper::Fade fade;
    fade.riseRate = looper::Fade::rateFromTime (seconds);
    fade.fallRate = looper::Fade::rateFromTime (seconds);

    if (rising)
    {
        fade.restart();
    }
    else
    {
        // The fall has to begin at full gain to show the whole way down.
        fade.setFull();
        fade.release();
    }

    std::vector<float> gains;

    for (std::size_t i = 0; i < count; ++i)
    {
        // The gain is read after the update, so the first entry is the gain one step in, not the
        // starting value. The step is dt, so the gains fit a performance played at the default
        // sample period.
        fade.update (dt);
        gains.push_back (fade.gain);
    }

    return gains;
}

} // namespace scenario

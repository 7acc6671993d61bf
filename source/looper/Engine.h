#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace looper
{

/** A linear-ramp envelope. Every gain change inside the engine goes through one. */
struct Fade
{
    enum class State : std::int32_t
    {
        On = 0,        // engaged: rising to, or resting at, 1
        Releasing = 1, // falling to 0
        Off = 2        // released and arrived at 0
    };

    float value = 0.0f;
    float riseRate = 0.0f; // per second
    float fallRate = 0.0f; // per second
    State state = State::Off;
    float gain = 0.0f;
    float target = 0.0f;

    void update (float dt) noexcept;
    void release() noexcept;
    void restart() noexcept;
    void setFull() noexcept;
    void setSilent() noexcept;

    /** Rates are always derived from times this way; a time of 0 gives +infinity. */
    static float rateFromTime (float seconds) noexcept;
};

/** One layer slot of the history: a recording, an overdub pass or a multiplication. */
struct Operation
{
    enum class Type : std::int32_t
    {
        None = 0,
        Record = 1,
        Overdub = 2,
        Multiply = 3
    };

    Type type = Type::None;
    std::int32_t start = -1;
    std::int32_t end = -1;
    std::int32_t position = -1;
    bool started = false;
    std::size_t source = 0;
    std::int64_t sourcePositionAtStart = 0;
    std::int64_t sourceStart = 0;
    std::int64_t sourceEnd = 0;
    std::int64_t readPosition = 0;
    std::int64_t crossfadePosition = 0;
    std::int64_t retriggerPosition = 0;
    Fade captureFade;
    Fade overdubFade;
    Fade outputFade;
    Fade retriggerFade;
};

/** The looper of one audio channel: a circular sample store and a ring of layer slots. */
class Engine
{
public:
    Engine (unsigned long bufferLength, unsigned long historySize);

    /** Advances the engine by one sample and returns the loop's output sample. */
    float process (float samplePeriod, float input) noexcept;

    struct FadeTimes
    {
        float rise = 0.0f;
        float fall = 0.0f;
    };

    std::vector<float> buffer;
    std::vector<Operation> operations;

    // Operation signals for the coming sample: +1 pressed, -1 released, 0 nothing.
    std::int32_t recordTrigger = 0;
    std::int32_t overdubTrigger = 0;
    std::int32_t multiplyTrigger = 0;
    std::int32_t undoTrigger = 0;
    std::int32_t redoTrigger = 0;
    std::int32_t retrigTrigger = 0;
    std::int32_t resetTrigger = 0;

    bool recordHold = true;
    bool overdubHold = true;
    bool multiplyHold = true;

    bool empty = true;
    std::size_t oldest = 0;
    std::size_t current = 0;
    std::size_t newest = 0;
    std::int32_t oldestStart = -1;

    float writeLevel = 0.0f;
    float writeLevelRiseRate;
    float writeLevelFallRate;

    FadeTimes captureFadeTimes;
    FadeTimes outputFadeTimes;
    FadeTimes retriggerFadeTimes;

    float feedback = 1.0f;
};

} // namespace looper

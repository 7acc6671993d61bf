#pragma once

#include "looper/Engine.h"
#include "looper/SincInterpolator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace looper
{

/** Plays a pair of engines (one per channel) at a speed: the loop runs in its own time, r loop
    samples to an output sample (the ratio, 1/4 to 4), and is read between its samples by the
    windowed-sinc interpolator, as a tape at another speed (the pitch moves with it).

    - The engines keep stepping whole loop samples; each step's input is the input resampled to
      the loop's time (low-passed when the loop runs slower than the input, interpolated when it
      runs faster), and what is heard is the engines' output interpolated to the output's rate
      (low-passed below the output's Nyquist frequency when the loop runs faster).
    - Every write lands where it is heard: the input that comes while a loop sample is heard is
      written into that loop sample. The interpolators look ahead, so the engines step behind
      the heard position by what the input's interpolator needs, and each step's output is the
      loop heard `readAhead()` samples on (Engine::outputAhead). A press acts on the loop sample
      heard when it came; what it changes is heard readAhead() / r output samples later.
    - A recording captures the input as it comes, one loop sample to an output sample, and plays
      at the speed once it closes; while it captures, what was heard before it fades out at the
      speed and the heard position runs on by itself. When the capture ends, the heard position
      comes back to the loop's through a crossfade.
    - A change of speed waits until what is heard is at rest (no fade on its way, no press on its
      way to the engines) and, to Normal, for a whole loop sample; the position runs on
      unbroken, the pitch changes on the sample and, where the interpolator's cutoff changes,
      the old reading crosses over to the new through the fade time. Presses that come while the
      engines settle into the new speed (a millisecond or so) act once they have.
    - At Normal, settled, it steps aside: the owner runs the engines itself as it always has, and
      only tells it what went through (passThrough).

    Audio thread, but prepare. Allocates only when constructed. */
class Varispeed final
{
public:
    using Ticks = std::int64_t;
    static constexpr Ticks unit = SincInterpolator::unit;

    /** The speeds, in loop samples to an output sample. */
    static constexpr Ticks half = unit / 2;
    static constexpr Ticks normal = unit;
    static constexpr Ticks twice = 2 * unit;
    static constexpr Ticks slowest = unit / 4;
    static constexpr Ticks fastest = 4 * unit;

    /** One sample's operation signals, as the engines take them. */
    /** One sample's operation signals, as the engines take them, and a turn of the direction
        the engines are asked to play in (Engine::reverse). */
    struct Triggers
    {
        std::int32_t record = 0;
        std::int32_t overdub = 0;
        std::int32_t multiply = 0;
        std::int32_t undo = 0;
        std::int32_t redo = 0;
        std::int32_t retrig = 0;
        std::int32_t reset = 0;
        std::int32_t replace = 0;
        std::int32_t substitute = 0;
        std::int32_t insert = 0;
        bool turn = false;

        bool any() const noexcept
        {
            return record != 0 || overdub != 0 || multiply != 0 || undo != 0 || redo != 0 || retrig != 0 ||
                   reset != 0 || replace != 0 || substitute != 0 || insert != 0 || turn;
        }
    };

    explicit Varispeed (std::array<Engine, 2>& engines);

    /** While no block runs: the sample period and fade time, and it starts afresh at Normal,
        stepped aside (a speed asked for is kept, and taken up as soon as it may be). */
    void prepare (float samplePeriod, float fadeSeconds) noexcept;

    /** The speed asked for, clamped to 1/4 to 4; it is taken up as soon as it may be. */
    void setSpeed (Ticks ratio) noexcept;
    Ticks requestedSpeed() const noexcept { return requested; }
    /** The speed heard. */
    Ticks speed() const noexcept { return current; }

    /** At Normal and settled, with no change asked for: the owner runs the engines itself. */
    bool steppedAside() const noexcept { return mode == Mode::aside && requested == current; }

    /** Stepped aside: the samples one channel's engine took and gave, which the owner hands over
        for each channel that runs and then counts with passedThrough. Only the last of them are
        kept, as many as a change of speed may read back. */
    void passThrough (int channel, const float* input, const float* output, int count) noexcept;
    void passedThrough (int count) noexcept;

    /** One output sample of `channels` channels: input[] in, the loop's output[] out. With
        oneByOne the engines run process() bare (the reference), else processOne(). */
    void processSample (const float* input, float* output, int channels, const Triggers& triggers,
                        float feedback, bool oneByOne) noexcept;

    /** How many of the coming output samples (at most maxSamples) processSpan may take now, as
        processSample would one by one with no signals: 0 while anything but steady playing is
        under way. */
    int steadySamples (int maxSamples) const noexcept;

    /** Output samples without signals, in bulk, exactly as processSample would give them. */
    void processSpan (const float* input0, const float* input1, float* output0, float* output1, int count,
                      float feedback) noexcept;

    /** Whether the first engine's current layer was on its loop point after a step of the last
        processSample; for processSpan, per output sample, in loopPoints(). */
    bool passedLoopPoint() const noexcept { return loopPointPassed; }
    const std::uint8_t* loopPoints() const noexcept { return spanLoopPoints.data(); }

    /** Whether a recording captures once the presses on their way have reached the engines, as
        far as their record, overdub, multiply, undo and reset signals tell. */
    bool recordingOnceArrived (bool hold) const noexcept;

    /** The direction the engines are asked to play in (Engine::reverse) once the turns on their
        way have reached them. */
    bool reverseOnceArrived() const noexcept;

    /** How far on from where each step writes the loop is heard, in loop samples. */
    int readAhead() const noexcept { return ahead; }

    /** The replaced loop's engines faded out elsewhere: what is still to be heard of it fades
        out over the samples ready for it, and the new engines play on from their state. */
    void enginesReplaced() noexcept;

    static constexpr int maxSpan = 512;

private:
    enum class Mode
    {
        aside,     // at Normal: the engines step once an output sample, heard as they give it
        aligned,   // the engines step in the loop's time, heard where they write
        capturing, // a recording captures one loop sample to an output sample; the heard reading
                   // runs on by itself
    };

    /** How loop samples map to output time from a loop sample on. */
    struct Mapping
    {
        Ticks step = unit;    // output time from one loop sample to the next
        Ticks stretch = unit; // of the input's interpolator
    };

    struct Reading
    {
        Ticks position = 0; // in loop samples
        Ticks rate = unit;  // per output sample
        Ticks stretch = unit;
        float weight = 1.0f;
        float fall = 0.0f; // per output sample, while it fades out
        bool free = false; // runs by itself, not where the engines write
    };

    struct Queued
    {
        std::int64_t sample;
        Triggers triggers;
    };

    static constexpr int ringSize = 8192;
    static constexpr int keptHistory = 256;
    static constexpr int maxReadings = 3;
    static constexpr int queueSize = 512;
    static constexpr std::int64_t farBehind = 1024;

    static Ticks stretchOut (Ticks ratio) noexcept { return ratio > unit ? ratio : unit; }
    static Ticks stretchIn (Ticks ratio) noexcept;
    static Ticks stepOf (Ticks ratio) noexcept;
    /** The input samples a speed's engines stay behind the output by, and how far on they are
        heard. */
    static int lagOf (Ticks ratio) noexcept;
    static int aheadOf (Ticks ratio) noexcept;

    int aheadFor (Ticks ratio) const noexcept;
    bool heardAtRest() const noexcept;
    bool settled() const noexcept;
    bool mayChange() const noexcept;
    void change() noexcept;
    void startReading (Ticks position, Ticks rate, Ticks stretch) noexcept;

    /** Whether the next loop sample's input is in by output sample `sample`. */
    bool stepReady (std::int64_t sample) const noexcept;
    void stepEngines (int channels, float feedback, bool oneByOne, bool takesSignals) noexcept;
    void fill (int channels) noexcept;
    void placeReadings() noexcept;
    void heardInto (float* output, int channels) noexcept;
    void advanceReadings() noexcept;
    bool capturesNow() const noexcept;
    /** The input at a loop sample's output time, each channel's into x[channel]. */
    void inputAt (int channels, Ticks time, Ticks stretch, float* x) noexcept;

    void storeOutput (int channel, std::int64_t index, float value) noexcept;
    void storeInput (int channel, std::int64_t sample, float value) noexcept;
    /** count values from `first` on into one channel of a ring. */
    void storeRun (std::vector<float>& ring, int channel, std::int64_t first, const float* values,
                   int count) noexcept;
    const float* outputWindow (int channel, std::int64_t first) const noexcept;
    const float* inputWindow (int channel, std::int64_t first) const noexcept;

    std::array<Engine, 2>& engines;
    float samplePeriod = 1.0f / 48000.0f;
    int fadeSamples = 120;

    Mode mode = Mode::aside;
    Ticks requested = normal;
    Ticks current = normal;
    int lag = 0;   // input samples the engines keep behind the output
    int ahead = 0; // loop samples on that each step's output is heard

    std::int64_t sample = -1;  // the last output sample taken
    std::int64_t stepped = -1; // the last loop sample the engines stepped
    std::int64_t filled = -1;  // the last loop sample of the output ring
    Ticks nextTime = 0;        // the output time of loop sample stepped + 1
    Mapping mapping;
    // A change of mapping from loop sample `pendingFrom` on, whose output time is pendingTime.
    bool pending = false;
    std::int64_t pendingFrom = 0;
    Ticks pendingTime = 0;
    Mapping pendingMapping;

    std::array<Reading, maxReadings> readings{};
    int numReadings = 1;
    bool readingsEnded = false; // the last of the fading readings ended on this sample

    std::array<Queued, queueSize> queue{};
    int queueFirst = 0;
    int queueCount = 0;

    bool loopPointPassed = false;
    std::array<std::uint8_t, maxSpan> spanLoopPoints{};

    // Two channels of output ring (the engines' heard output by loop sample) and input ring (the
    // input by output sample), each written twice over, so that any window of up to ringSize
    // samples is contiguous.
    std::vector<float> outputRing;
    std::vector<float> inputRing;

    // The resampled input of a span's steps, the engines' outputs and the output sample each step
    // is taken on.
    static constexpr std::size_t maxSteps = 4 * maxSpan + 16;
    std::vector<float> stepInput;
    std::vector<float> stepOutput;
    std::vector<std::int64_t> stepTakenOn;

    CoefficientCache inputCoefficients;
    CoefficientCache outputCoefficients;
};

} // namespace looper

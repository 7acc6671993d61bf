#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "looper/Engine.h"

// Cost of one engine sample at the plug-in's buffer length, with one retained layer and with
// the full history of five layers all playing (the newest one overdubbing).
namespace
{
constexpr unsigned long bufferLength = 1440000;
constexpr float samplePeriod = 1.0f / 48000.0f;
constexpr long loop = 96000; // two seconds
constexpr int block = 512;

// A fixed table, so that making the input costs nothing next to the engine.
const std::array<float, 4096> noise = []
{
    std::array<float, 4096> table{};
    std::uint32_t state = 1;

    for (auto& value : table)
    {
        state = state * 1664525u + 1013904223u;
        value = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }

    return table;
}();

float input (long sample)
{
    return noise[static_cast<std::size_t> (sample) & 4095u];
}

int retainedLayers (const looper::Engine& engine)
{
    int count = 1;

    for (auto slot = engine.oldest; slot != engine.newest; slot = (slot + 1) % engine.operations.size())
        ++count;

    return count;
}

/** Plays `count` samples; the trigger signals set before the call act on the first one. */
void run (looper::Engine& engine, long& sample, long count)
{
    for (long end = sample + count; sample < end; ++sample)
    {
        engine.process (samplePeriod, input (sample));
        engine.recordTrigger = 0;
        engine.overdubTrigger = 0;
    }
}

/** A recorded loop, then `overdubs` overdub layers laid over it one after another. */
void prepare (looper::Engine& engine, int overdubs)
{
    engine.recordHold = engine.overdubHold = engine.multiplyHold = false;
    engine.captureFadeTimes = engine.outputFadeTimes = engine.retriggerFadeTimes = { 0.0025f, 0.0025f };
    long sample = 0;

    engine.recordTrigger = 1;
    run (engine, sample, loop);
    engine.recordTrigger = 1;
    run (engine, sample, loop / 3);

    for (int i = 0; i < overdubs; ++i)
    {
        engine.overdubTrigger = 1; // a new layer
        run (engine, sample, loop + 10);

        if (i + 1 < overdubs)
        {
            engine.overdubTrigger = 1; // stop overdubbing, so the next press lays a new layer
            run (engine, sample, 10);
        }
    }
}

void layers (benchmark::State& state)
{
    looper::Engine engine (bufferLength, 5);
    const int retained = static_cast<int> (state.range (0));
    prepare (engine, retained - 1);

    if (retainedLayers (engine) != retained)
        state.SkipWithError ("the history was not built as planned");
    long sample = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i, ++sample)
            benchmark::DoNotOptimize (engine.process (samplePeriod, input (sample)));
    }

    // Seconds per engine sample, printed with an SI prefix ("80n" is 80 ns).
    state.counters["perSample"] = benchmark::Counter (block, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
    state.SetLabel (std::to_string (retained) + " retained layer" + (retained > 1 ? "s" : ""));
}
} // namespace

BENCHMARK (layers)->Arg (1)->Arg (5)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

/** Seconds per engine sample, printed with an SI prefix ("80n" is 80 ns). */
void countPerSample (benchmark::State& state)
{
    state.counters["perSample"] = benchmark::Counter (block, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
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

    countPerSample (state);
    state.SetLabel (std::to_string (retained) + " retained layer" + (retained > 1 ? "s" : ""));
}

// The same, through processSpan: the steady stretches rendered layer by layer. After one pass of
// the loop the silent layers are known to hold only plain values and are no longer read; with
// `forgetting`, one sample of every block goes through process(), which makes the spans read
// every layer, as they do in the first pass after any press.
void renderInSpans (benchmark::State& state, bool forgetting, bool reversed = false)
{
    looper::Engine engine (bufferLength, 5);
    const int retained = static_cast<int> (state.range (0));
    prepare (engine, retained - 1);

    if (retainedLayers (engine) != retained)
        state.SkipWithError ("the history was not built as planned");

    // Backwards: the turn and its crossfade played, the layers as they were otherwise.
    if (reversed)
    {
        engine.reverse = true;
        long sample = 0;
        run (engine, sample, 1000);

        if (!engine.reversed)
            state.SkipWithError ("the engine did not turn");
    }

    std::array<float, block> output{};
    std::size_t offset = 0;

    for (auto _ : state)
    {
        auto first = 0;

        if (forgetting)
            output[static_cast<std::size_t> (first++)] = engine.process (samplePeriod, noise[offset]);

        engine.processSpan (samplePeriod, noise.data() + offset + first, output.data() + first,
                            block - first);
        benchmark::DoNotOptimize (output.data());
        offset = (offset + block) % noise.size();
    }

    countPerSample (state);
    state.SetLabel (std::to_string (retained) + " retained layer" + (retained > 1 ? "s" : ""));
}

void layersInSpans (benchmark::State& state)
{
    renderInSpans (state, false);
}

void layersInSpansAllRead (benchmark::State& state)
{
    renderInSpans (state, true);
}

// The same two, with the loop playing backwards: it must cost what playing forwards does.
void layersInSpansBackwards (benchmark::State& state)
{
    renderInSpans (state, false, true);
}

void layersInSpansAllReadBackwards (benchmark::State& state)
{
    renderInSpans (state, true, true);
}

// Five layers only playing, a loop and four overdubs over it, in two engines as in the plug-in,
// forwards (0) and backwards (1): playing backwards must cost what playing forwards does. Timed
// after a pass of the loop, once the silent layers are known.
void playingInSpans (benchmark::State& state)
{
    const bool backwards = state.range (0) == 1;
    std::array<looper::Engine, 2> engines{ looper::Engine (bufferLength, 5),
                                           looper::Engine (bufferLength, 5) };
    std::array<float, block> output{};
    std::size_t offset = 0;

    for (auto& engine : engines)
    {
        prepare (engine, 4);
        long sample = 0;
        engine.overdubTrigger = 1; // the newest overdub stops
        engine.reverse = backwards;
        run (engine, sample, loop + 1000);

        if (retainedLayers (engine) != 5 || engine.operations[engine.current].isOverdubbing() ||
            engine.reversed != backwards)
            state.SkipWithError ("the history was not built as planned");
    }

    for (auto _ : state)
    {
        for (auto& engine : engines)
            engine.processSpan (samplePeriod, noise.data() + offset, output.data(), block);

        benchmark::DoNotOptimize (output.data());
        offset = (offset + block) % noise.size();
    }

    state.counters["perFrame"] = benchmark::Counter (block, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
    state.SetLabel (backwards ? "backwards" : "forwards");
}

// A new loop recorded in spans while the older layers play on silently: the capture copies the
// input, the silent layers are skipped once a pass has shown them plain.
void recordingInSpans (benchmark::State& state)
{
    looper::Engine engine (bufferLength, 5);
    const int retained = static_cast<int> (state.range (0));
    prepare (engine, retained - 1);
    long sample = 0;
    engine.recordTrigger = 1;
    run (engine, sample, loop + 1000); // the press's fades, then a pass of the loop

    const auto& layer = engine.operations[engine.current];

    if (layer.type != looper::LayerType::Record || !layer.isCapturing())
        state.SkipWithError ("the engine is not recording");

    std::array<float, block> output{};
    std::size_t offset = 0;

    for (auto _ : state)
    {
        engine.processSpan (samplePeriod, noise.data() + offset, output.data(), block);
        benchmark::DoNotOptimize (output.data());
        offset = (offset + block) % noise.size();
    }

    countPerSample (state);
}

// The one sample of a press that came 150 ms late at 48 kHz (7,200 samples) over five retained
// layers, the newest one overdubbing or not: the press acts as if on its line and the samples
// since are rendered again for the layers it changes. Each iteration copies a prepared engine
// (untimed) and times the press's sample alone.
enum class LateAction
{
    overdubStarted,
    overdubStopped,
    multiplyStarted,
    retrig,
    recordStarted
};

void latePress (benchmark::State& state)
{
    constexpr std::int32_t late = 7200;
    const auto action = static_cast<LateAction> (state.range (0));
    const auto overdubbing = action == LateAction::overdubStopped;
    looper::Engine prepared (bufferLength, 5);
    prepare (prepared, 4);
    long sample = 0;

    if (!overdubbing)
    {
        prepared.overdubTrigger = 1; // the fifth layer stops overdubbing
        run (prepared, sample, 2 * late);
    }
    else
    {
        run (prepared, sample, 2 * late);
    }

    std::vector<float> since (static_cast<std::size_t> (late));

    for (std::size_t k = 0; k < since.size(); ++k)
        since[k] = input (static_cast<long> (k));

    auto engine = prepared;

    for (auto _ : state)
    {
        state.PauseTiming();
        engine = prepared;
        state.ResumeTiming();

        switch (action)
        {
            case LateAction::overdubStarted:
            case LateAction::overdubStopped:
                engine.overdubTrigger = 1;
                break;
            case LateAction::multiplyStarted:
                engine.multiplyTrigger = 1;
                break;
            case LateAction::retrig:
                engine.retrigTrigger = 1;
                break;
            case LateAction::recordStarted:
                engine.recordTrigger = 1;
                break;
        }

        engine.lateSamples = late;
        engine.lateInput = since.data();
        benchmark::DoNotOptimize (engine.process (samplePeriod, input (sample)));
    }

    // The press acted, as if on its line.
    const auto& layer = engine.operations[engine.current];
    const auto& before = prepared.operations[prepared.current];
    const bool acted = action == LateAction::overdubStopped ? !layer.isOverdubbing()
                       : action == LateAction::retrig       ? layer.retriggers == before.retriggers + 1
                       : action == LateAction::recordStarted
                           ? layer.type == looper::LayerType::Record && layer.end - layer.start == late
                           : engine.current != prepared.current;

    if (!acted)
        state.SkipWithError ("the press did not act as planned");

    static const char* const names[] = { "an overdub started", "an overdub stopped",
                                         "a multiplication started", "a retrigger", "a recording started" };
    state.SetLabel (names[static_cast<int> (action)]);
}

// Prints what one more retained layer costs per sample, from the 1- and 5-layer runs.
class LayerCostReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.error_message.empty() &&
                (run.run_type == Run::RT_Iteration ? run.aggregate_name.empty()
                                                   : run.aggregate_name == "median"))
                nsPerBlock[run.run_name.str()] = run.GetAdjustedRealTime() * 1000.0; // microseconds

        ConsoleReporter::ReportRuns (runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();

        const auto playing = nsPerBlock.find ("playingInSpans/0");
        const auto playingBackwards = nsPerBlock.find ("playingInSpans/1");

        if (playing != nsPerBlock.end() && playingBackwards != nsPerBlock.end())
            std::printf ("playingInSpans: backwards costs %.3f times forwards\n",
                         playingBackwards->second / playing->second);

        for (const auto* name : { "layers", "layersInSpans", "layersInSpansAllRead" })
        {
            const auto one = nsPerBlock.find (std::string (name) + "/1");
            const auto five = nsPerBlock.find (std::string (name) + "/5");

            if (one != nsPerBlock.end() && five != nsPerBlock.end())
                std::printf ("%s: %.3f ns per retained layer per sample\n", name,
                             (five->second - one->second) / (4.0 * block));

            const auto backwards = nsPerBlock.find (std::string (name) + "Backwards/5");

            if (five != nsPerBlock.end() && backwards != nsPerBlock.end())
                std::printf ("%s/5: backwards costs %.3f times forwards\n", name,
                             backwards->second / five->second);
        }
    }

private:
    std::map<std::string, double> nsPerBlock;
};
} // namespace

BENCHMARK (layers)->Arg (1)->Arg (5)->Unit (benchmark::kMicrosecond);
BENCHMARK (layersInSpans)->Arg (1)->Arg (5)->Unit (benchmark::kMicrosecond);
BENCHMARK (layersInSpansAllRead)->Arg (1)->Arg (5)->Unit (benchmark::kMicrosecond);
BENCHMARK (layersInSpansBackwards)->Arg (5)->Unit (benchmark::kMicrosecond);
BENCHMARK (layersInSpansAllReadBackwards)->Arg (5)->Unit (benchmark::kMicrosecond);
BENCHMARK (playingInSpans)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
// A fixed count, so that the recording stays short of the longest loop.
BENCHMARK (recordingInSpans)->Arg (5)->Unit (benchmark::kMicrosecond)->Iterations (2000);
// Each iteration copies a whole engine first: a few of them do.
BENCHMARK (latePress)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond)->Iterations (30);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    LayerCostReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}

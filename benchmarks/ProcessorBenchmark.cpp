#include "Parameters.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <juce_events/juce_events.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Rig
{
    LooperAudioProcessor processor;
    juce::AudioBuffer<float> buffer{ 2, blockSize };
    juce::MidiBuffer midi;
    juce::Random random{ 1 };

    Rig() { processor.prepareToPlay (sampleRate, blockSize); }

    void block()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        processor.processBlock (buffer, midi);
    }

    void seconds (double s)
    {
        for (int b = 0; b < static_cast<int> (s * sampleRate / blockSize); ++b)
            block();
    }

    // A press lasting one block; in toggle mode the release is ignored.
    void press (quillmoor::Parameter operation)
    {
        auto* parameter = processor.parameters.getParameter (quillmoor::idOf (operation));
        parameter->setValueNotifyingHost (1.0f);
        block();
        parameter->setValueNotifyingHost (0.0f);
        block();
    }

    int retainedLayers() const
    {
        const auto& engine = processor.engines[0];
        const auto slots = engine.operations.size();
        return static_cast<int> ((engine.newest + slots - engine.oldest) % slots) + 1;
    }
};

// A one-second loop and four overdub layers over it: five retained layers, all rendered on
// every sample. Ends overdubbing the fifth layer if `overdubbing`, else just playing it.
void buildFiveLayers (Rig& rig, bool overdubbing)
{
    rig.seconds (0.1);
    rig.press (quillmoor::Parameter::record);
    rig.seconds (1.0);
    rig.press (quillmoor::Parameter::record);

    for (int layer = 0; layer < 4; ++layer)
    {
        rig.press (quillmoor::Parameter::overdub); // a new layer, overdubbing
        rig.seconds (1.1);                         // past its first pass

        if (layer < 3 || !overdubbing)
            rig.press (quillmoor::Parameter::overdub); // stop overdubbing
    }
}

void setCounters (benchmark::State& state);

// The timed loop: the same input every block, so that nothing drifts over millions of blocks.
void timeBlocks (benchmark::State& state, Rig& rig)
{
    const juce::AudioBuffer<float> input (rig.buffer);

    for (auto _ : state)
    {
        rig.buffer.makeCopyOf (input, true);
        rig.processor.processBlock (rig.buffer, rig.midi);
        benchmark::ClobberMemory();
    }

    setCounters (state);
}

void measure (benchmark::State& state, bool overdubbing, bool oneByOne)
{
    Rig rig;
    rig.processor.perSampleReference = oneByOne;
    buildFiveLayers (rig, overdubbing);

    const auto& engine = rig.processor.engines[0];
    const auto isOverdubbing = engine.operations[engine.current].overdubFade.state == looper::Fade::State::On;

    if (rig.retainedLayers() != 5 || isOverdubbing != overdubbing)
    {
        state.SkipWithError ("the looper did not reach five layers in the intended state");
        return;
    }

    // One more pass of the loop, as a performance spends most of its time: by then the spans
    // know the four silent layers and read only the heard one.
    rig.seconds (1.1);

    for (auto slot = engine.oldest; !oneByOne && slot != engine.newest; slot = (slot + 1) % 5)
        if (!engine.regionKnownPlain (slot))
        {
            state.SkipWithError ("the silent layers are not known after a pass");
            return;
        }

    timeBlocks (state, rig);
}

void setCounters (benchmark::State& state)
{
    const auto frames = static_cast<double> (state.iterations()) * blockSize;
    state.counters["ns_per_frame"] =
        benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

// The processor's own share (latches, mix, nine meters) with nothing recorded.
void empty (benchmark::State& state, bool oneByOne)
{
    Rig rig;
    rig.processor.perSampleReference = oneByOne;
    rig.seconds (0.1);
    timeBlocks (state, rig);
}

void processBlockEmpty (benchmark::State& state)
{
    empty (state, false);
}
void processBlockEmptyOneByOne (benchmark::State& state)
{
    empty (state, true);
}
void processBlockPlayingFiveLayers (benchmark::State& state)
{
    measure (state, false, false);
}
void processBlockPlayingFiveLayersOneByOne (benchmark::State& state)
{
    measure (state, false, true);
}
void processBlockOverdubbingFiveLayers (benchmark::State& state)
{
    measure (state, true, false);
}
void processBlockOverdubbingFiveLayersOneByOne (benchmark::State& state)
{
    measure (state, true, true);
}

// Prints, for each case, how much faster the callback in spans is than the one that runs the
// engines one sample at a time, and what share of one core it takes at 48 kHz.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.error_message.empty() &&
                (run.run_type == Run::RT_Iteration ? !run.aggregate_name.size()
                                                   : run.aggregate_name == "median"))
                secondsPerBlock[run.run_name.function_name] = run.GetAdjustedRealTime() * 1.0e-6;

        ConsoleReporter::ReportRuns (runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto blockSeconds = blockSize / sampleRate;

        for (const auto* name :
             { "processBlockEmpty", "processBlockPlayingFiveLayers", "processBlockOverdubbingFiveLayers" })
        {
            const auto spans = secondsPerBlock.find (name);
            const auto oneByOne = secondsPerBlock.find (std::string (name) + "OneByOne");

            if (spans == secondsPerBlock.end() || oneByOne == secondsPerBlock.end())
                continue;

            std::printf (
                "%s: %.1fx faster than one by one; %.4f%% of one core, %.0fx faster than real time\n", name,
                oneByOne->second / spans->second, 100.0 * spans->second / blockSeconds,
                blockSeconds / spans->second);
        }
    }

private:
    std::map<std::string, double> secondsPerBlock;
};
// The heap a prepared processor holds (glibc's count of allocated bytes, mapped blocks included),
// and how much of it is not the engines' two sample stores.
void printMemory()
{
    const auto heap = []
    {
        const auto info = mallinfo2();
        return static_cast<long long> (info.uordblks + info.hblkhd);
    };

    const auto before = heap();
    auto processor = std::make_unique<LooperAudioProcessor>();
    processor->prepareToPlay (sampleRate, blockSize);
    const auto held = heap() - before;
    long long stores = 0;

    for (const auto& engine : processor->engines)
        stores += static_cast<long long> (engine.buffer.size() * sizeof (float));

    std::printf ("memory: %lld bytes held, %lld of them the two sample stores, %lld beyond them "
                 "(the processor object itself: %zu bytes)\n",
                 held, stores, held - stores, sizeof (LooperAudioProcessor));
}
} // namespace

// Stereo, 48 kHz, 512-sample blocks, meters included.
BENCHMARK (processBlockEmpty)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockEmptyOneByOne)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockPlayingFiveLayers)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockPlayingFiveLayersOneByOne)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockOverdubbingFiveLayers)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockOverdubbingFiveLayersOneByOne)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // The processor starts a message-thread timer, which needs JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    printMemory();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}

/*
 * Times a processor's state handling with Google Benchmark. The save and copy benchmarks work on
 * one shared processor that has recorded noise block by block, while the restore benchmark feeds
 * that processor's saved state to a second one. Recording and other setup happen before the timed
 * loops, so they don't count in the results. JUCE has to be initialised before the first processor
 * is built, which main ensures by running the benchmarks after it.
 */
#include "Parameters.h"
#include "PluginProcessor.h"
#include "ProcessorProbe.h"
#include "keeper/LoopKeeper.h"
#include "looper/LoopCopy.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <juce_events/juce_events.h>

// Saving and restoring a 30-second stereo loop, and the share of a block the audio thread spends
// copying a loop out for a save.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int loopSamples = 1440000; // 30 seconds

/** A processor playing a 30-second stereo loop of noise. */
struct Rig
{
    LooperAudioProcessor processor;
    juce::AudioBuffer<float> buffer{ 2, blockSize };
    juce::MidiBuffer midi;
    juce::Random random{ 1 };

    Rig()
    {
        processor.prepareToPlay (sampleRate, blockSize);
        block();
        press();

        // 1440000 / 512 is 2812 in whole blocks, so this runs 2810. With the block inside the
        // first press, 2811 blocks (1439232 samples) pass before the second press, just under
        // loopSamples.
        for (int i = 0; i < loopSamples / blockSize - 2; ++i)
            block();

        press();
        block();
    }

    // Refills the buffer each time because processBlock writes its output there; otherwise that
    // output would be the next input. The noise lies in [-0.5, 0.5).
    void block()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        processor.processBlock (buffer, midi);
    }

    // Holds the parameter at 1 for one whole block so that processBlock can see it. The return to
    // 0 is seen only by the next block, and lets a later press be a change again.
    void press()
    {
        auto* record =
            processor.parameterState().getParameter (quillmoor::idOf (quillmoor::Parameter::record));
        record->setValueNotifyingHost (1.0f);
        block();
        record->setValueNotifyingHost (0.0f);
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }
};

Rig& rig()
{
    // Built on the first call and then reused, so the recording is made once.
    static Rig instance;
    return instance;
}

void saveThirtySecondStereoLoop (benchmark::State& state)
{
    auto& r = rig();
    std::size_t bytes = 0;

    for (auto _ : state)
        bytes = r.save().getSize();

    state.counters["bytes"] = static_cast<double> (bytes);
}

void restoreThirtySecondStereoLoop (benchmark::State& state)
{
    auto& r = rig();
    const auto saved = r.save();
    LooperAudioProcessor other;
    other.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        // Read, checked and laid out, then taken over by the next block and the old loop's fade.
        other.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

        // Restoring finishes only as blocks are processed, so these silent blocks are part of the
        // measured time.
        while (!ProcessorProbe (other).keeper().isSettled())
        {
            buffer.clear();
            other.processBlock (buffer, midi);
        }
    }
}

// A block lasts 512 / 48000 s, about 10.67 ms, so steps averaging 107 us would give a share of
// about 0.01.
void audioThreadCopyPerBlock (benchmark::State& state)
{
    auto& r = rig();
    looper::LoopImage image;
    image.channels = 2;

    for (auto& samples : image.samples)
        samples.assign (loopSamples, 0.0f);

    looper::Engine* engines[] = { &ProcessorProbe (r.processor).engines()[0],
                                  &ProcessorProbe (r.processor).engines()[1] };
    looper::LoopCopy copy;
    const auto budget = static_cast<std::int64_t> (LoopKeeper::samplesPerSample) * blockSize;

    for (auto _ : state)
    {
        state.PauseTiming();

        // A finished copy is started again with the clock stopped, so each timed pass is one step
        // of an active copy.
        if (!copy.isActive())
            copy.begin (looper::LoopCopy::Scope::loop, image);

        state.ResumeTiming();
        benchmark::DoNotOptimize (copy.step (engines, 2, static_cast<float> (1.0 / sampleRate), budget));
    }

    // The time taken over the time the blocks last: a block lasts blockSize / sampleRate.
    state.counters["share_of_block"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / sampleRate,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (saveThirtySecondStereoLoop)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (restoreThirtySecondStereoLoop)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (audioThreadCopyPerBlock)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

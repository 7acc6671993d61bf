#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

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
    void press (const char* id)
    {
        auto* parameter = processor.parameters.getParameter (id);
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
    rig.press ("record");
    rig.seconds (1.0);
    rig.press ("record");

    for (int layer = 0; layer < 4; ++layer)
    {
        rig.press ("overdub"); // a new layer, overdubbing
        rig.seconds (1.1);     // past its first pass

        if (layer < 3 || !overdubbing)
            rig.press ("overdub"); // stop overdubbing
    }
}

void setCounters (benchmark::State& state);

void measure (benchmark::State& state, bool overdubbing)
{
    Rig rig;
    buildFiveLayers (rig, overdubbing);

    const auto& engine = rig.processor.engines[0];
    const auto isOverdubbing = engine.operations[engine.current].overdubFade.state == looper::Fade::State::On;

    if (rig.retainedLayers() != 5 || isOverdubbing != overdubbing)
    {
        state.SkipWithError ("the looper did not reach five layers in the intended state");
        return;
    }

    for (auto _ : state)
    {
        rig.processor.processBlock (rig.buffer, rig.midi);
        benchmark::ClobberMemory();
    }

    setCounters (state);
}

void setCounters (benchmark::State& state)
{
    const auto frames = static_cast<double> (state.iterations()) * blockSize;
    state.counters["ns_per_frame"] =
        benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

// The processor's own share (latches, mix, nine meters) with nothing recorded.
void processBlockEmpty (benchmark::State& state)
{
    Rig rig;
    rig.seconds (0.1);

    for (auto _ : state)
    {
        rig.processor.processBlock (rig.buffer, rig.midi);
        benchmark::ClobberMemory();
    }

    setCounters (state);
}

void processBlockPlayingFiveLayers (benchmark::State& state)
{
    measure (state, false);
}
void processBlockOverdubbingFiveLayers (benchmark::State& state)
{
    measure (state, true);
}
} // namespace

// Stereo, 48 kHz, 512-sample blocks, meters included.
BENCHMARK (processBlockEmpty)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockPlayingFiveLayers)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockOverdubbingFiveLayers)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // The processor starts a message-thread timer, which needs JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

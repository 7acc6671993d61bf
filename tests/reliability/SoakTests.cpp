#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../fuzz/EngineInvariants.h"
#include "../support/ProcessorHarness.h"
#include "LoopChecks.h"

namespace
{
constexpr int blockSize = 4096;
constexpr int loopLength = 293 * blockSize; // 25 s at 48 kHz, whole blocks

// Two days of material by default (a few minutes of one core): the positions pass the engines'
// rebase limit and 2^31 samples. Below 12.5 hours (QUILLMOOR_SOAK_HOURS=1, for a quick look) the
// rebase limit is lowered instead, so that the positions still pass it over and over.
double soakHours()
{
    const auto* hours = std::getenv ("QUILLMOOR_SOAK_HOURS");
    return hours != nullptr ? std::atof (hours) : 48.5;
}

constexpr double hoursToPassTheRealLimit = 12.5;

struct Soak
{
    Soak()
    {
        harness::set (*processor, "mixMode", 2.0f); // only the loop is heard
        harness::set (*processor, "record", 0.0f);
        block (nullptr); // the latches learn that nothing is held
        recording = harness::noise (static_cast<size_t> (loopLength), 11);
    }

    /** Plays one block; the right input is half the left, so the right output must be half too. */
    void block (const float* left)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = left != nullptr ? left[i] : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, 0.5f * x);
        }

        processor->processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
            if (buffer.getSample (1, i) != 0.5f * buffer.getSample (0, i))
                ++driftedSamples;
    }

    void press (const char* id)
    {
        // A latch only sees values at block starts, so the release gets a block of its own.
        harness::set (*processor, id, 1.0f);
        block (nullptr);
        harness::set (*processor, id, 0.0f);
        block (nullptr);
    }

    /** The next loop length of the left output, with silent input. */
    std::vector<float> period()
    {
        std::vector<float> out;
        out.reserve (loopLength + blockSize);

        while (out.size() < static_cast<size_t> (loopLength))
        {
            block (nullptr);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        out.resize (loopLength);
        return out;
    }

    std::unique_ptr<LooperAudioProcessor> processor = harness::makeProcessor (2, blockSize);
    juce::AudioBuffer<float> buffer{ 2, blockSize };
    juce::MidiBuffer midi;
    std::vector<float> recording;
    long driftedSamples = 0;
};

} // namespace

// A long performance of laid-down material, faster than real time: a loop
// overdubbed pass after pass (silently, with feedback 1, so every layer is an exact copy), each
// pass a new layer laid down after the last. At the end the loop still plays exactly what it
// played at the start, and the two channels never drifted apart by a single sample.
TEST (Soak, LayerAfterLayerPastThePositionLimitKeepsTheLoopExact)
{
    Soak soak;

    // The presses land on the first sample of a block, so the loop is exactly loopLength long.
    harness::set (*soak.processor, "record", 1.0f);

    for (int start = 0; start < loopLength; start += blockSize)
    {
        soak.block (soak.recording.data() + start);
        harness::set (*soak.processor, "record", 0.0f);
    }

    soak.press ("record");
    soak.period(); // the seam's crossfade and the output fade settle
    const auto reference = soak.period();

    const auto hours = soakHours();
    const auto shortRun = hours < hoursToPassTheRealLimit;

    if (shortRun)
        for (auto& each : ProcessorProbe (*soak.processor).engines())
            each.positionLimit = 2 * loopLength;

    const auto samplesPerHour = 48000.0 * 3600.0;
    const auto cycles = static_cast<long> (hours * samplesPerHour / loopLength) + 1;
    const auto& engine = ProcessorProbe (*soak.processor).engines()[0];
    long rebases = 0;

    // Driven by the engine's state rather than by a count of samples: a new layer as soon as the
    // last one has finished its first pass and its overdub is stopped.
    for (long layers = 0; layers < cycles;)
    {
        const auto& layer = engine.operations[engine.current];

        if (layer.captureFade.state == looper::Fade::State::On)
        {
            soak.block (nullptr);
        }
        else if (layer.overdubFade.state == looper::Fade::State::On)
        {
            soak.press ("overdub"); // the first pass is over: stop overdubbing it
        }
        else
        {
            const auto lastStart = layer.start;
            soak.press ("overdub"); // a new layer, a copy of the last one
            ++layers;

            if (engine.operations[engine.current].start < lastStart)
                ++rebases;
        }
    }

    if (shortRun)
        EXPECT_GE (rebases, 10) << "the positions never passed their limit";
    else
        EXPECT_GT (static_cast<double> (cycles) * loopLength, 2147483648.0) << "never past 32-bit positions";

    soak.period();
    const auto played = soak.period();
    EXPECT_TRUE (isRotationOf (reference, played)) << "the loop changed after " << cycles << " layers";
    EXPECT_EQ (soak.driftedSamples, 0);

    for (const auto& each : ProcessorProbe (*soak.processor).engines())
        EXPECT_STREQ (quillmoor::checks::engineFault (each), nullptr);

    EXPECT_STREQ (quillmoor::checks::lockstepFault (ProcessorProbe (*soak.processor).engines()[0],
                                                    ProcessorProbe (*soak.processor).engines()[1]),
                  nullptr);
}

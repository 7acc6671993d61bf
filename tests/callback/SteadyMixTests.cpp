#include "../support/ClickDetector.h"
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <map>

// When no gain of the mix is moving, the ramps must leave no trace: the output is exactly
// in * dry + loop * (level * (1 - mute)), with the loop from bare engines that receive the same
// operations on the same samples.
namespace
{
constexpr int steadyLength = 75000;
constexpr int steadyBlock = 64;
constexpr int holdSamples = 64;

struct Press
{
    int sample;
    const char* id;
};

// Every operation, well apart, in toggle mode: a loop, an overdub, a multiplication, a retrigger,
// undo, redo, reset and a second loop.
constexpr Press presses[] = { { 1013, "record" },   { 10744, "record" },   { 15000, "overdub" },
                              { 25000, "overdub" }, { 30000, "multiply" }, { 39000, "multiply" },
                              { 45011, "retrig" },  { 50000, "undo" },     { 55000, "redo" },
                              { 60000, "reset" },   { 62000, "record" },   { 70001, "record" } };

std::int32_t looper::Engine::*triggerOf (const std::string& id)
{
    static const std::map<std::string, std::int32_t looper::Engine::*> triggers{
        { "record", &looper::Engine::recordTrigger },     { "overdub", &looper::Engine::overdubTrigger },
        { "multiply", &looper::Engine::multiplyTrigger }, { "retrig", &looper::Engine::retrigTrigger },
        { "undo", &looper::Engine::undoTrigger },         { "redo", &looper::Engine::redoTrigger },
        { "reset", &looper::Engine::resetTrigger }
    };
    return triggers.at (id);
}

struct Settings
{
    const char* name;
    float mixMode; // "Mix" or "Gate": a dry gain that does not move
    float level;
    float mute;
    float feedback;
    // Host automation of the level in steps no larger than a ramp moves in one sample, from
    // sample 30000 on: followed at once, so nothing is left moving.
    float levelStepPerBlock = 0.0f;
};

const Settings settingsTable[] = {
    { "defaults", 0.0f, 1.0f, 0.0f, 1.0f },
    { "Mix, partial level, half mute, feedback", 0.0f, 0.7f, 0.5f, 0.6f },
    { "Gate", 2.0f, 0.8f, 0.0f, 0.9f },
    { "Mix, level automated slowly", 0.0f, 1.0f, 0.0f, 0.8f, -0.005f },
};

float levelAt (const Settings& s, int sample)
{
    if (s.levelStepPerBlock == 0.0f || sample < 30000)
        return s.level;

    const auto blocks = (sample - 30000) / steadyBlock + 1;
    return std::max (0.0f, s.level + s.levelStepPerBlock * static_cast<float> (blocks));
}

std::vector<harness::Cue> cuesFor (const Settings& s)
{
    std::vector<harness::Cue> cues;

    for (const auto& p : presses)
    {
        cues.push_back ({ p.sample, p.id, 1.0f });
        cues.push_back ({ p.sample + holdSamples, p.id, 0.0f });
    }

    if (s.levelStepPerBlock != 0.0f)
        for (auto sample = 30000; sample < steadyLength; sample += steadyBlock)
            cues.push_back ({ sample, "level", levelAt (s, sample) });

    return harness::join ({ cues });
}

std::vector<std::vector<float>> expectedOutput (const Settings& s,
                                                const std::vector<std::vector<float>>& input)
{
    std::vector<looper::Engine> engines;

    for (int channel = 0; channel < 2; ++channel)
    {
        // The processor's engines: 30-second loops at 48 kHz, five layer slots.
        engines.emplace_back (1440000, 5);
        auto& e = engines.back();
        e.captureFadeTimes = e.outputFadeTimes = e.retriggerFadeTimes = { 0.0025f, 0.0025f };
        e.recordHold = e.overdubHold = e.multiplyHold = false;
        e.feedback = s.feedback;
    }

    std::multimap<int, std::pair<std::int32_t looper::Engine::*, std::int32_t>> signals;

    for (const auto& p : presses)
    {
        signals.insert ({ p.sample, { triggerOf (p.id), 1 } });
        signals.insert ({ p.sample + holdSamples, { triggerOf (p.id), -1 } });
    }

    const auto samplePeriod = static_cast<float> (1.0 / harness::sampleRate);
    const auto dry = s.mixMode == 2.0f ? 0.0f : 1.0f;
    auto output = input;

    for (int i = 0; i < steadyLength; ++i)
    {
        const auto loopGain = levelAt (s, i) * (1.0f - s.mute);

        for (size_t channel = 0; channel < 2; ++channel)
        {
            auto& e = engines[channel];
            const auto [first, last] = signals.equal_range (i);

            for (auto it = first; it != last; ++it)
                e.*(it->second.first) = it->second.second;

            const auto x = input[channel][static_cast<size_t> (i)];
            output[channel][static_cast<size_t> (i)] = x * dry + e.process (samplePeriod, x) * loopGain;

            for (auto it = first; it != last; ++it)
                e.*(it->second.first) = 0;
        }
    }

    return output;
}
} // namespace

TEST (ProcessorSteadyMix, WithNoGainMovingTheOutputIsExactlyTheUnsmoothedMix)
{
    const std::vector<std::vector<float>> input{ clicks::sine (steadyLength, 0.3),
                                                 harness::noise (steadyLength, 7) };

    for (const auto& s : settingsTable)
    {
        SCOPED_TRACE (s.name);
        auto processor = harness::makeProcessor (2, steadyBlock);
        harness::set (*processor, "mixMode", s.mixMode);
        harness::set (*processor, "level", s.level);
        harness::set (*processor, "mute", s.mute);
        harness::set (*processor, "feedback", s.feedback);

        const auto output = harness::run (*processor, input, steadyBlock, cuesFor (s));
        const auto expected = expectedOutput (s, input);

        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t i = 0; i < static_cast<size_t> (steadyLength); ++i)
                ASSERT_EQ (output[channel][i], expected[channel][i])
                    << "channel " << channel << " sample " << i;
    }
}

// Drives one loop engine with an arbitrary sequence of operation signals, trigger modes,
// directions, feedback values and input, and stops on the first broken invariant.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "EngineInvariants.h"
#include "FuzzInput.h"
#include "looper/Engine.h"

namespace
{

[[noreturn]] void fail (const looper::Engine& engine, const char* what, std::uint64_t sample)
{
    std::fprintf (stderr, "engine fuzzer: %s (sample %llu)\n", what,
                  static_cast<unsigned long long> (sample));
    quillmoor::checks::describe (engine, stderr);
    std::abort();
}

// Enough to wrap a small buffer many times, small enough to keep each run fast.
constexpr std::uint64_t maxSamplesPerInput = 1 << 14;

struct Driver
{
    explicit Driver (quillmoor::fuzz::Input& in)
        : input (in),
          // Tiny buffers reach the capacity rule and the position wrap within a few samples;
          // rings of two to six slots (the plug-in has five) reach the ends of the history sooner.
          engine (1 + input.take16() % 512, 2 + input.take() % 5)
    {
        static constexpr std::array<float, 3> rates{ 44100.0f, 48000.0f, 96000.0f };
        samplePeriod = 1.0f / rates[input.take() % rates.size()];

        for (auto* times : { &engine.captureFadeTimes, &engine.outputFadeTimes, &engine.retriggerFadeTimes })
        {
            times->rise = fadeTime (input.take());
            times->fall = fadeTime (input.take());
        }

        // A low limit makes the position rebase happen every few layers instead of every few hours.
        if (const auto limit = input.take(); limit % 2 == 1)
            engine.positionLimit = static_cast<std::int32_t> (length) * (1 + limit / 2);

        bufferData = engine.buffer.data();
    }

    float fadeTime (std::uint8_t selector) const noexcept
    {
        // Instant, a few samples, or the processor's 2.5 ms.
        switch (selector % 3)
        {
            case 0:
                return 0.0f;
            case 1:
                return 3.0f * samplePeriod;
            default:
                return 0.0025f;
        }
    }

    float nextInput() noexcept
    {
        phase += phaseStep;
        return amplitude * std::sin (phase);
    }

    void run (std::uint64_t count) noexcept
    {
        for (std::uint64_t i = 0; i < count && samples < maxSamplesPerInput; ++i)
            processOne();
    }

    void processOne() noexcept
    {
        const auto out = engine.process (samplePeriod, nextInput());
        ++samples;

        if (!std::isfinite (out))
            fail (engine, "finite input gave a non-finite output", samples);

        if (engine.buffer.size() != length || engine.buffer.data() != bufferData)
            fail (engine, "the buffer was reallocated", samples);

        if (const auto* fault = quillmoor::checks::engineFault (engine))
            fail (engine, fault, samples);

        for (auto* trigger : triggers())
            *trigger = 0;
    }

    std::array<std::int32_t*, 10> triggers() noexcept
    {
        return { &engine.recordTrigger, &engine.overdubTrigger, &engine.multiplyTrigger,
                 &engine.undoTrigger,   &engine.redoTrigger,    &engine.retrigTrigger,
                 &engine.resetTrigger,  &engine.replaceTrigger, &engine.substituteTrigger,
                 &engine.insertTrigger };
    }

    void performNext() noexcept
    {
        const auto op = input.take();

        switch (op % 16)
        {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
                *triggers()[op % 16] = 1;
                processOne();
                break;

            case 7:
            case 8:
            case 9:
                // Releases matter only for record, overdub and multiply.
                *triggers()[op % 16 - 7] = -1;
                processOne();
                break;

            case 10:
            {
                const auto bits = input.take();
                engine.recordHold = (bits & 1) != 0;
                engine.overdubHold = (bits & 2) != 0;
                engine.multiplyHold = (bits & 4) != 0;
                engine.reverse = (bits & 8) != 0;
                engine.replaceHold = (bits & 16) != 0;
                engine.substituteHold = (bits & 32) != 0;
                engine.insertHold = (bits & 64) != 0;
                break;
            }

            case 11:
                engine.feedback = static_cast<float> (input.take()) / 255.0f;
                break;

            case 12:
                amplitude = static_cast<float> (input.take()) / 255.0f;
                phaseStep = 0.001f + static_cast<float> (input.take()) / 64.0f;
                break;

            case 13:
            {
                // Several signals on one sample: the priorities between them are part of the rules.
                const auto mask = input.take16();

                for (std::size_t i = 0; i < triggers().size(); ++i)
                    if ((mask >> i) & 1)
                        *triggers()[i] = (op & 0x80) != 0 ? -1 : 1;

                processOne();
                break;
            }

            case 14:
            {
                // Replace, substitute and insert, pressed or released.
                const auto which = input.take();
                *triggers()[7 + which % 3] = (which & 0x80) != 0 ? -1 : 1;
                processOne();
                break;
            }

            default:
                run (1 + input.take16());
                break;
        }
    }

    quillmoor::fuzz::Input& input;
    looper::Engine engine;
    const std::size_t length = engine.buffer.size();
    const float* bufferData = nullptr;
    float samplePeriod = 1.0f / 48000.0f;
    float amplitude = 0.5f;
    float phase = 0.0f;
    float phaseStep = 0.05f;
    std::uint64_t samples = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    quillmoor::fuzz::Input input (data, size);
    Driver driver (input);

    while (!input.exhausted() && driver.samples < maxSamplesPerInput)
        driver.performNext();

    // Let every fade settle so the end state is checked too.
    driver.run (256);
    return 0;
}

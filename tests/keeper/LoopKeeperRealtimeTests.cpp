#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "../support/RealtimeGuard.h"
#include "keeper/LoopKeeper.h"

// The keeper's audio-thread side, under the guard that counts allocations, frees and locks:
// taking a loop out for a save, swapping a restored loop in and fading the old one out, and
// writing an import in, all while blocks come on a thread of their own.
TEST (RealtimeLoopKeeper, TakingOutSwappingInAndImportingNeitherAllocateNorLock)
{
    constexpr unsigned long longest = 48000;
    constexpr float fade = 0.0025f;
    constexpr int block = 128;
    std::array<looper::Engine, 2> engines{ looper::Engine (longest, 5), looper::Engine (longest, 5) };

    for (auto& engine : engines)
    {
        engine.captureFadeTimes = engine.outputFadeTimes = engine.retriggerFadeTimes = { fade, fade };
        engine.recordHold = engine.overdubHold = engine.multiplyHold = false;
    }

    LoopKeeper keeper (engines, longest, 5, fade);
    keeper.prepare (48000.0, 2);

    std::atomic<bool> running{ true };
    std::atomic<long> blocks{ 0 };
    realtime::reset();

    std::thread audio (
        [&]
        {
            const realtime::ScopedGuard guard;
            std::array<std::array<float, block>, 2> in{}, out{};
            const float* inputs[] = { in[0].data(), in[1].data() };
            float* outputs[] = { out[0].data(), out[1].data() };
            long sample = 0;

            while (running.load())
            {
                for (auto& channel : in)
                    for (int i = 0; i < block; ++i)
                        channel[static_cast<std::size_t> (i)] =
                            0.5f * std::sin (0.03f * static_cast<float> (sample + i));

                if (keeper.beginBlock (inputs, 2, block, 1.0f / 48000.0f))
                {
                    for (int i = 0; i < block; ++i)
                        for (std::size_t c = 0; c < 2; ++c)
                        {
                            // A loop of 10,000 samples recorded at the start.
                            engines[c].recordTrigger = sample + i == 0 || sample + i == 10000 ? 1 : 0;
                            out[c][static_cast<std::size_t> (i)] =
                                engines[c].process (1.0f / 48000.0f, in[c][static_cast<std::size_t> (i)]);
                        }

                    keeper.endBlock (outputs, 2, block, 1.0f);
                }

                sample += block;
                blocks.fetch_add (1);
            }
        });

    while (blocks.load() < 120)
        std::this_thread::yield();

    const auto saved = keeper.takeLoop (looper::LoopCopy::Scope::history);
    ASSERT_EQ (saved.numLayers, 1u);

    auto restored = saved;

    for (auto& samples : restored.samples)
        samples.resize (2 * longest);

    keeper.restore (std::move (restored));
    keeper.importLoop (saved);

    for (int i = 0; i < 5000 && !keeper.isSettled(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const auto again = keeper.takeLoop (looper::LoopCopy::Scope::history);
    running = false;
    audio.join();

    EXPECT_TRUE (keeper.isSettled());
    EXPECT_EQ (again.numLayers, 2u); // the restored loop and the import on top of it
    const auto counts = realtime::counts();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
}

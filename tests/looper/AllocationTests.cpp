/*
 * Replaces the program's global new and delete with counting versions and shows that the looper's
 * audio work allocates nothing. Each test builds its engine and buffers first, then reads the
 * counter, runs the work, and compares the counter again. Two tests push a script of presses
 * through the engine, one sample at a time or in spans; the third copies a loop out and imports
 * another while audio runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "Scenario.h"
#include "looper/LoopCopy.h"
#include "looper/LoopImport.h"

// Counts every allocation of this test program, so that a test can show that a stretch of code
// allocated nothing.
namespace
{
// Atomic because operator new serves every thread of the program. Its constant initializer has it
// ready before other static objects allocate during start-up.
std::atomic<long> allocations{ 0 };
}

// The standard library's array and nothrow forms call this one by default, so they are counted as
// well.
void* operator new (std::size_t size)
{
    ++allocations;

    // malloc may return null for a size of 0, which would look like a failure; asking for one byte
    // avoids that.
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    // This form of new must throw and not return null, as callers do not check its result.
    throw std::bad_alloc();
}

void operator delete (void* memory) noexcept
{
    // Memory from malloc must go back through free, which is why delete is replaced along with
    // new. A null pointer is fine here.
    std::free (memory);
}
// Compilers may call this sized form instead of the plain one, so both have to match the new
// above.
void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}

using scenario::Signal;

namespace
{
// Every operation in both trigger modes and both directions, with layers filling the ring and
// the store.
constexpr Signal script[] = { Signal::recordPress,   Signal::recordPress,
                              Signal::flip,          Signal::overdubPress,
                              Signal::overdubPress,  Signal::flip,
                              Signal::multiplyPress, Signal::flip,
                              Signal::multiplyPress, Signal::retrig,
                              Signal::overdubPress,  Signal::flip,
                              Signal::undo,          Signal::undo,
                              Signal::redo,          Signal::overdubPress,
                              Signal::multiplyPress, Signal::recordPress,
                              Signal::flip,          Signal::reset,
                              Signal::redo,          Signal::overdubPress,
                              Signal::flip,          Signal::overdubPress,
                              Signal::replacePress,  Signal::substitutePress,
                              Signal::insertPress,   Signal::replacePress,
                              Signal::replacePress,  Signal::insertPress,
                              Signal::flip,          Signal::substitutePress,
                              Signal::insertPress,   Signal::flip,
                              Signal::insertPress,   Signal::undo };

// Plays the script in both trigger modes, four rounds of it; `play` renders a press's sample and
// the samples after it and returns something of what it rendered.
template <typename Play>
float playScript (looper::Engine& engine, Play play)
{
    // The sum gives the rendered samples a use, and lets the tests check that something was really
    // played.
    float sum = 0.0f;

    // The engine is not rebuilt between modes or rounds, so later presses meet the layers left by
    // earlier ones. With 36 signals, 4 rounds and 2 modes, play runs 288 times.
    for (int hold = 0; hold < 2; ++hold)
    {
        scenario::setTriggerMode (engine, hold == 1);

        for (int round = 0; round < 4; ++round)
            for (auto signal : script)
            {
                // Sets the signal only; play has to clear the triggers after its first sample, or
                // the press would repeat on the following ones.
                scenario::apply (engine, signal);
                sum += play();
            }
    }

    return sum;
}
} // namespace

TEST (Allocation, ProcessAllocatesNothingThroughEveryOperation)
{
    // Built before the counter is read, since the engine sets up its storage on construction.
    looper::Engine engine (20000, 5);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);

    const long before = allocations.load();
    const auto sum =
        playScript (engine,
                    [&engine]
                    {
                        float played = 0.0f;

                        // 1,500 samples per press, so 216,000 in each trigger mode, many times the
                        // longest loop of 20,000.
                        for (int i = 0; i < 1500; ++i)
                        {
                            played += engine.process (scenario::dt, static_cast<float> (i % 17) * 0.05f);
                            scenario::clearTriggers (engine);
                        }

                        return played;
                    });

    EXPECT_EQ (allocations.load() - before, 0);
    EXPECT_NE (sum, 0.0f);

    // The counter itself works.
    auto* probe = new int (1);
    // Still measured from the first reading, so it also relies on the two passing checks above
    // allocating nothing.
    EXPECT_EQ (allocations.load() - before, 1);
    delete probe;
}

// The same in spans: the press through processOne(), the samples after it in bulk, where the fades
// run through tables the engine holds from its construction.
TEST (Allocation, SpansAllocateNothingThroughEveryOperation)
{
    looper::Engine engine (20000, 5);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);
    // Sized before the counter is read. With the one sample of the press, 1,499 make the same
    // 1,500 per signal as in the test above.
    std::vector<float> input (1499), output (input.size());

    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float> (i % 17) * 0.05f;

    const long before = allocations.load();
    const auto sum = playScript (engine,
                                 [&]
                                 {
                                     // The press takes a sample of its own, and the triggers are
                                     // cleared before the span so that the bulk call sees none.
                                     const auto pressed = engine.processOne (scenario::dt, 0.5f);
                                     scenario::clearTriggers (engine);
                                     engine.processSpan (scenario::dt, input.data(), output.data(),
                                                         static_cast<int> (input.size()));
                                     return pressed + output.back();
                                 });

    EXPECT_EQ (allocations.load() - before, 0);
    EXPECT_NE (sum, 0.0f);
}

TEST (Allocation, TakingALoopOutAndBringingOneInAllocateNothing)
{
    looper::Engine engine (20000, 5);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);
    scenario::setTriggerMode (engine, false);
    // Records 5,000 samples, then starts an overdub at 6,000 that no further press closes before
    // the copy begins.
    scenario::play (
        engine, { { 0, Signal::recordPress }, { 5000, Signal::recordPress }, { 6000, Signal::overdubPress } },
        13000, [] (long i) { return static_cast<float> (i % 17) * 0.05f; });

    looper::LoopImage out;
    out.channels = 1;
    // Both images get their memory here, ahead of the count; 40,000 is twice the engine's longest
    // loop.
    out.samples[0].assign (40000, 0.0f);
    looper::LoopImage in;
    in.channels = 1;
    in.numLayers = 1;
    in.layers[0] = { looper::LayerType::Record, 3000 };
    in.samples[0].assign (3000, 0.25f);

    looper::LoopCopy copy;
    looper::LoopImport import;
    looper::Engine* engines[] = { &engine };

    const long before = allocations.load();
    copy.begin (looper::LoopCopy::Scope::history, out);
    import.begin (in);

    // Copy and import advance in turn with 256 samples of audio per round, as they would between
    // blocks. The limit of 400 rounds makes a stalled one fail the checks below instead of looping
    // for ever.
    for (int block = 0; block < 400 && !(copy.isFinished() && import.isFinished()); ++block)
    {
        copy.step (engines, 1, scenario::dt, 512);
        import.step (engines, 1, 512);

        for (int i = 0; i < 256; ++i)
            engine.process (scenario::dt, 0.1f);
    }

    EXPECT_EQ (allocations.load() - before, 0);
    EXPECT_TRUE (copy.isFinished());
    EXPECT_TRUE (import.isFinished());
    // The recorded loop and the overdub; the imported layer is not part of what was copied out.
    EXPECT_EQ (out.numLayers, 2u);
}

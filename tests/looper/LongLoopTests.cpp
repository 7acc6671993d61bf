#include <gtest/gtest.h>

#include <algorithm>

#include "Scenario.h"

using looper::LayerType;
using scenario::Event;
using scenario::Signal;

// Loops longer than half the store's old size: a source and a new layer of up to one longest
// loop each fit side by side in the store, so no first pass and no multiplication reads what it
// has overwritten. Hold mode, instant fades, silence after the recording, feedback 1.
namespace
{
enum class Kind
{
    overdub,
    multiply
};

struct LongLoop
{
    long longest; // bufferLength
    long loop;    // recorded from sample 0
    long press;   // overdub or multiply press, after the loop is closed
    Kind kind;
    long held; // multiply: samples until the release
};

/** Plays the case and checks every output sample against the loop, then the multiplied loop. */
void expectExactContinuity (const LongLoop& c, long samples)
{
    looper::Engine engine (static_cast<unsigned long> (c.longest), 5);
    scenario::setTriggerMode (engine, true);
    std::vector<Event> events{ { 0, Signal::recordPress }, { c.loop, Signal::recordRelease } };

    if (c.kind == Kind::overdub)
    {
        events.push_back ({ c.press, Signal::overdubPress });
    }
    else
    {
        events.push_back ({ c.press, Signal::multiplyPress });
        events.push_back ({ c.press + c.held, Signal::multiplyRelease });
    }

    const auto output = scenario::play (engine, events, samples, scenario::rampUntil (c.loop));
    const auto& record = engine.operations[0];
    const auto& layer = engine.operations[1];
    ASSERT_EQ (scenario::length (record), c.loop);
    ASSERT_EQ (layer.type, c.kind == Kind::overdub ? LayerType::Overdub : LayerType::Multiply);

    const long offset = c.press % c.loop;
    const long multiplied = std::min (c.held, c.longest);

    if (c.kind == Kind::multiply)
    {
        EXPECT_EQ (scenario::length (layer), multiplied);
    }

    for (long i = c.loop; i < samples; ++i)
    {
        const long phase = c.kind == Kind::overdub || i < c.press
                               ? i % c.loop
                               : (offset + (i - c.press) % multiplied) % c.loop;
        ASSERT_EQ (output[static_cast<std::size_t> (i)], scenario::ramp (phase)) << "sample " << i;
    }

    // The source is intact, so undo would bring it back as it was.
    for (long k = 0; k < c.loop; ++k)
        ASSERT_EQ (engine.buffer[static_cast<std::size_t> (k)], scenario::ramp (k)) << "element " << k;
}
} // namespace

TEST (LongLoop, SevenHundredOfAThousandOverdubbedAHundredSamplesInPlaysTheSourceOnEveryPass)
{
    expectExactContinuity ({ 1000, 700, 800, Kind::overdub, 0 }, 800 + 5 * 700);
}

TEST (LongLoop, SevenHundredOfAThousandMultipliedAHundredSamplesInFor990SamplesRepeatsTheSource)
{
    expectExactContinuity ({ 1000, 700, 800, Kind::multiply, 990 }, 800 + 4 * 990);
}

TEST (LongLoop, LoopsFromHalfToAllOfTheLongestLoopOverdubbedOrMultipliedAtAnyOffsetStayExact)
{
    constexpr long longest = 200;

    for (long loop : { 99L, 100L, 101L, 150L, 199L, 200L })
    {
        for (long offset : { 0L, 1L, loop / 2, loop - 1 })
        {
            const long press = 2 * loop + offset;
            const LongLoop cases[] = { { longest, loop, press, Kind::overdub, 0 },
                                       { longest, loop, press, Kind::multiply, longest - 13 },
                                       { longest, loop, press, Kind::multiply, longest + 20 } };

            for (const auto& c : cases)
            {
                SCOPED_TRACE (::testing::Message()
                              << "loop " << loop << ", offset " << offset << ", "
                              << (c.kind == Kind::overdub ? "overdub" : "multiply") << " held " << c.held);
                expectExactContinuity (c, press + 3 * longest);
            }
        }
    }
}

TEST (LongLoop, AnOverdubOverARecordingOfTheLongestLoopKeepsTheRecordingInTheHistory)
{
    constexpr long longest = 200;
    looper::Engine engine (longest, 5);
    scenario::setTriggerMode (engine, true);

    // The recording is never released: it closes itself at the longest loop.
    const auto output = scenario::play (engine,
                                        { { 0, Signal::recordPress },
                                          { 250, Signal::overdubPress },
                                          { 300, Signal::overdubRelease },
                                          { 700, Signal::undo } },
                                        1000, scenario::rampUntil (longest));

    EXPECT_EQ (scenario::length (engine.operations[0]), longest);
    EXPECT_EQ (engine.operations[1].type, LayerType::Overdub);
    EXPECT_EQ (engine.oldest, 0u);
    EXPECT_EQ (engine.newest, 1u);
    EXPECT_EQ (engine.current, 0u);
    EXPECT_FALSE (engine.empty);

    for (long i = longest; i < 1000; ++i)
        ASSERT_EQ (output[static_cast<std::size_t> (i)], scenario::ramp (i % longest)) << "sample " << i;

    for (long k = 0; k < longest; ++k)
        ASSERT_EQ (engine.buffer[static_cast<std::size_t> (k)], scenario::ramp (k)) << "element " << k;
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Clicks.h"

// A feedback value that is not in 0 to 1 must not reach the loop: one NaN from a host used to
// make the feedback ramp climb by 1/120 per sample for ever, and an overdub then grew the loop
// to 1e13 within seconds.
namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

constexpr long recordAt = 100;
constexpr long closeAt = 4900;    // a 4800-sample loop
constexpr long overdubAt = 10000; // and the bad value from here on
constexpr long length = overdubAt + 3 * 48000;

std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

/** Records a loop at feedback 0.5, then overdubs for three seconds with the feedback control at
    `late`: one process call per sample, or spans between the samples where something happens. */
std::vector<float> overdubWithFeedback (float late, bool spans)
{
    looper::Engine engine (48000, 5);
    scenario::setTriggerMode (engine, false);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);
    engine.feedback = 0.5f;

    const std::vector<scenario::Event> events{ { recordAt, scenario::Signal::recordPress },
                                               { closeAt, scenario::Signal::recordPress },
                                               { overdubAt, scenario::Signal::overdubPress } };
    std::vector<float> input (length), output (length);

    for (long i = 0; i < length; ++i)
        input[static_cast<std::size_t> (i)] = clicks::sine (i, 0.3);

    for (long sample = 0; sample < length;)
    {
        if (sample == overdubAt)
            engine.feedback = late;

        const auto event = std::find_if (events.begin(), events.end(),
                                         [sample] (const scenario::Event& e) { return e.sample == sample; });

        if (!spans || event != events.end())
        {
            if (event != events.end())
                scenario::apply (engine, event->signal);

            output[static_cast<std::size_t> (sample)] =
                engine.process (scenario::dt, input[static_cast<std::size_t> (sample)]);
            scenario::clearTriggers (engine);
            ++sample;
            continue;
        }

        auto next = length;

        for (const auto& e : events)
            if (e.sample > sample)
                next = std::min (next, e.sample);

        const auto count = std::min (next - sample, 4096L);
        engine.processSpan (scenario::dt, input.data() + sample, output.data() + sample,
                            static_cast<int> (count));
        sample += count;
    }

    return output;
}
} // namespace

TEST (FeedbackBounds, AValueOutsideTheRangeActsAsTheNearestEndAndNaNKeepsTheFeedbackWhereItIs)
{
    struct Case
    {
        const char* what;
        float bad;
        float same; // the value whose loop it must be, bit for bit
    };

    const Case cases[] = {
        { "NaN", notANumber, 0.5f },         { "+infinity", infinity, 1.0f },
        { "-infinity", -infinity, 0.0f },    { "above 1", 3.0f, 1.0f },
        { "huge", 1.0e30f, 1.0f },           { "below 0", -2.0f, 0.0f },
        { "just below 0", -1.0e-30f, 0.0f },
    };

    const auto peakOf = [] (const std::vector<float>& v)
    {
        float peak = 0.0f;

        for (const auto x : v)
            peak = std::max (peak, std::abs (x));

        return peak;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto expected = overdubWithFeedback (c.same, false);

        // Even the largest loop that feedback 1 builds is bounded by the passes it had.
        ASSERT_LT (peakOf (expected), 40.0f);

        for (const auto spans : { false, true })
        {
            SCOPED_TRACE (spans ? "in spans" : "one by one");
            const auto output = overdubWithFeedback (c.bad, spans);

            for (std::size_t i = 0; i < output.size(); ++i)
                ASSERT_EQ (bitsOf (output[i]), bitsOf (expected[i])) << "sample " << i << ": " << output[i];
        }
    }
}

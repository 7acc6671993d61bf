/*
 * Drives looper::LinearRamp one sample at a time and checks that its value moves towards the
 * target in bounded steps, lands on it exactly and stays there. Each ramp gets its time first,
 * then a reset where the starting value matters. The last test runs a second ramp as a reference,
 * so bad targets are judged by what an equivalent good one gives.
 */
#include <gtest/gtest.h>

#include "Clicks.h"
#include "looper/LinearRamp.h"

#include <limits>

TEST (LinearRamp, AStepBecomesALinearRampOf2Point5MsThatRestsExactlyOnTheTarget)
{
    looper::LinearRamp ramp;
    ramp.setTime (scenario::fadeSeconds);
    ramp.reset (0.0f);

    int samples = 0;
    float previous = 0.0f;

    // The exact comparison is intended, since the ramp must land on the target; the cap of 1000
    // stops a ramp that never does from hanging the test.
    while (ramp.value != 0.8f && samples < 1000)
    {
        const float value = ramp.next (0.8f, scenario::dt);
        EXPECT_LE (value - previous, 1.0f / 120.0f + 1.0e-6f);
        EXPECT_GT (value, previous);
        previous = value;
        ++samples;
    }

    EXPECT_NEAR (samples, 96, 1); // 0.8 of a 120-sample full-scale ramp

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (ramp.next (0.8f, scenario::dt), 0.8f);
}

TEST (LinearRamp, WithATimeOfZeroItFollowsAtOnce)
{
    looper::LinearRamp ramp;
    ramp.setTime (0.0f);
    EXPECT_EQ (ramp.next (0.3f, scenario::dt), 0.3f);
    EXPECT_EQ (ramp.next (1.0f, scenario::dt), 1.0f);
}

TEST (LinearRamp, ALevelAutomatedInStepsScalesASineWithoutAClick)
{
    looper::LinearRamp ramp;
    ramp.setTime (scenario::fadeSeconds);
    ramp.reset (1.0f);

    std::vector<float> ramped, stepped;

    for (long i = 0; i < 20000; ++i)
    {
        const float level = i < 5000 ? 1.0f : (i < 12000 ? 0.2f : 0.9f); // mute-like and level steps
        const float x = clicks::sine (i, 0.4);
        ramped.push_back (x * ramp.next (level, scenario::dt));
        stepped.push_back (x * level);
    }

    EXPECT_EQ (clicks::firstClick (ramped).sample, -1);
    // The control: a result of -1 would fail here, so the detector must find the jump from 1 to
    // 0.2 at sample 5000.
    EXPECT_GE (clicks::firstClick (stepped).sample, 5000);
}

TEST (LinearRamp, ATargetOutsideTheRangeIsClampedAndNaNLeavesTheRampWhereItIs)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* what;
        float bad;
        float same; // < 0: the value the ramp had
    };

    const Case cases[] = {
        { "NaN", nan, -1.0f },     { "+infinity", infinity, 1.0f }, { "-infinity", -infinity, 0.0f },
        { "above 1", 1.5f, 1.0f }, { "below 0", -0.25f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Halfway through a fall from 1 to 0, where a bad value would do the most harm.
        looper::LinearRamp ramp, reference;

        for (auto* r : { &ramp, &reference })
        {
            r->setTime (scenario::fadeSeconds);
            r->reset (1.0f);

            for (int i = 0; i < 60; ++i)
                r->next (0.0f, scenario::dt);
        }

        // Read before the loop moves the ramp: for NaN this is about 0.5, after 60 of 120 samples,
        // and the reference then holds it.
        const auto same = c.same < 0.0f ? ramp.value : c.same;

        for (int i = 0; i < 400; ++i)
            ASSERT_EQ (ramp.next (c.bad, scenario::dt), reference.next (same, scenario::dt)) << i;

        EXPECT_EQ (ramp.value, same);

        // A start without a ramp takes the same rule.
        reference.reset (same);
        ramp.reset (c.bad);
        EXPECT_EQ (ramp.value, reference.value);
    }
}

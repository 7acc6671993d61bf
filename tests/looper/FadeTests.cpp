/*
 * Tests looper::Fade by itself, without an engine. A fade moves its value towards a target by rate
 * times dt on each update, and its state tells whether it is on, releasing or off. The tests set
 * the rates by hand, start a rise or a release, and step time to see where value and state arrive.
 */
#include <gtest/gtest.h>

#include <limits>

#include "looper/Engine.h"

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();
}

TEST (Fade, AFreshFadeIsOffAndSilent)
{
    const looper::Fade fade;
    EXPECT_EQ (fade.state, looper::Fade::State::Off);
    EXPECT_EQ (fade.value, 0.0f);
    EXPECT_EQ (fade.gain, 0.0f);
    EXPECT_EQ (fade.target, 0.0f);
}

TEST (Fade, RisesLinearlyWithoutOvershootAndReachesTheTarget)
{
    looper::Fade fade;
    fade.riseRate = looper::Fade::rateFromTime (0.0025f);
    fade.restart();

    const float dt = 1.0f / 48000.0f;
    float previous = 0.0f;
    int samples = 0;

    // The limit of 1000 samples ends the loop if the fade never reaches 1.
    while (fade.value < 1.0f && samples < 1000)
    {
        fade.update (dt);
        EXPECT_GT (fade.value, previous);
        EXPECT_LE (fade.value, 1.0f);
        EXPECT_EQ (fade.gain, fade.value);
        previous = fade.value;
        ++samples;
    }

    EXPECT_EQ (fade.value, 1.0f);
    // The rate is 1 / 0.0025 = 400 per second, or 1/120 per sample; rounding in the sum may cost
    // or save one step.
    EXPECT_NEAR (samples, 120, 1); // 2.5 ms at 48 kHz
    EXPECT_EQ (fade.state, looper::Fade::State::On);
}

TEST (Fade, AReleaseEndsOffOnlyOnceItArrivesAtZero)
{
    looper::Fade fade;
    fade.fallRate = 1000.0f;
    fade.setFull();
    fade.release();
    EXPECT_EQ (fade.state, looper::Fade::State::Releasing);

    // 1000 * 0.0005 = 0.5, so the first update stops halfway and the second lands on zero.
    fade.update (0.0005f);
    EXPECT_EQ (fade.state, looper::Fade::State::Releasing);
    EXPECT_FLOAT_EQ (fade.value, 0.5f);

    fade.update (0.0005f);
    EXPECT_EQ (fade.value, 0.0f);
    EXPECT_EQ (fade.state, looper::Fade::State::Off);
}

TEST (Fade, AZeroTimeGivesAnInstantFade)
{
    looper::Fade fade;
    // A time of zero gives an infinite rate, so a single update has to stop at the target and not
    // run past it.
    fade.riseRate = looper::Fade::rateFromTime (0.0f);
    fade.fallRate = looper::Fade::rateFromTime (0.0f);
    EXPECT_EQ (fade.riseRate, infinity);

    fade.restart();
    fade.update (1.0f / 48000.0f);
    EXPECT_EQ (fade.value, 1.0f);

    fade.release();
    fade.update (1.0f / 48000.0f);
    EXPECT_EQ (fade.value, 0.0f);
    EXPECT_EQ (fade.state, looper::Fade::State::Off);
}

TEST (Fade, ReleasingAFadeThatIsOffKeepsItOff)
{
    looper::Fade fade;
    fade.release();
    EXPECT_EQ (fade.state, looper::Fade::State::Off);
    EXPECT_EQ (fade.target, 0.0f);
}

TEST (Fade, ResumingAFadeThatIsStillSoundingRampsUpFromWhereItIs)
{
    looper::Fade fade;
    fade.riseRate = 400.0f;
    fade.fallRate = 400.0f;
    fade.setFull();
    fade.release();

    // 30 steps of 400 / 48000 take off 0.25, which leaves about 0.75.
    for (int i = 0; i < 30; ++i)
        fade.update (1.0f / 48000.0f);

    const float sounding = fade.value;
    ASSERT_GT (sounding, 0.5f);
    ASSERT_LT (sounding, 1.0f);

    fade.resume();
    EXPECT_EQ (fade.state, looper::Fade::State::On);
    // Resuming must not move the gain itself; a jump here would be heard as a click.
    EXPECT_EQ (fade.gain, sounding);
    fade.update (1.0f / 48000.0f);
    EXPECT_GT (fade.value, sounding);
    EXPECT_LT (fade.value, 1.0f);

    // From silence the same call starts at zero, so one update gives exactly one step.
    looper::Fade silent;
    silent.riseRate = 400.0f;
    silent.resume();
    silent.update (1.0f / 48000.0f);
    EXPECT_FLOAT_EQ (silent.value, 400.0f / 48000.0f);
}

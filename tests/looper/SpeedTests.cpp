#include <gtest/gtest.h>

#include "SpeedRig.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace speedRig;
using looper::Varispeed;

namespace
{
// A loop of 4,800 samples at 48 kHz, a whole number of periods of every tone below.
constexpr long loopLength = 4800;

std::vector<float> playedAt (Varispeed::Ticks speed, double hertz, long samples)
{
    Rig rig;
    rig.recordLoop (loopLength, sine (hertz));
    rig.setSpeed (speed);
    rig.settle();
    return rig.run (samples);
}
} // namespace

TEST (SpeedFigures, AThousandHertzAtHalfIsFiveHundredWithThdPlusNoiseBelowMinus80)
{
    const auto out = playedAt (Varispeed::half, 1000.0, 2 * 9600);
    const auto thd = thdPlusNoise (out, 500.0);
    EXPECT_LT (thd, -80.0);
    RecordProperty ("thdPlusNoise", std::to_string (thd));
    std::printf ("half: %.1f dB\n", thd);
}

TEST (SpeedFigures, AThousandHertzAtDoubleIsTwoThousandWithThdPlusNoiseBelowMinus80)
{
    const auto out = playedAt (Varispeed::twice, 1000.0, 9600);
    const auto thd = thdPlusNoise (out, 2000.0);
    EXPECT_LT (thd, -80.0);
    std::printf ("double: %.1f dB\n", thd);
}

TEST (SpeedFigures, FifteenKilohertzAtDoubleLeavesNothingAboveMinus70)
{
    const auto out = playedAt (Varispeed::twice, 15000.0, 9600);
    const auto level = rmsDecibels (out, 0.5 / std::sqrt (2.0));
    EXPECT_LT (level, -70.0);
    std::printf ("15k at double: %.1f dB\n", level);
}

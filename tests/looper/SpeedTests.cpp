#include <gtest/gtest.h>

#include "Clicks.h"
#include "SpeedRig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace speedRig;
using looper::Varispeed;

// The stereo dot product stands for two calls of the one-channel one: every length up to the
// widest reading, signed zeros, tiny and large values, each channel giving the same bits.
TEST (SpeedInterpolator, TheStereoDotProductGivesEachChannelsBitsOfTheMonoOne)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> any (-1.0f, 1.0f);
    constexpr auto width = looper::SincInterpolator::maxTaps;
    std::vector<float> left (width + 3), right (width + 3), coefficients (width + 3);
    const auto bitsOf = [] (float f)
    {
        std::uint32_t u;
        std::memcpy (&u, &f, sizeof u);
        return u;
    };

    for (int count = 0; count <= width; ++count)
        for (int fixture = 0; fixture < 4; ++fixture)
            for (int offset = 0; offset < 3; ++offset)
            {
                for (std::size_t k = 0; k < left.size(); ++k)
                {
                    // Negative zeros everywhere, a lone coefficient of 1, tiny and large values.
                    left[k] = fixture == 0 ? -0.0f : any (random) * (fixture == 3 ? 1.0e30f : 1.0f);
                    right[k] = fixture == 0 ? -0.0f : any (random) * (fixture == 2 ? 1.0e-30f : 1.0f);
                    coefficients[k] = fixture == 1 ? (k == 0 ? 1.0f : 0.0f) : any (random);
                }

                const auto* c = coefficients.data() + offset;
                float l = 1.0f, r = 1.0f;
                looper::SincInterpolator::dot2 (left.data() + offset, right.data() + offset, c, count, l, r);
                const auto expectedL = looper::SincInterpolator::dot (left.data() + offset, c, count);
                const auto expectedR = looper::SincInterpolator::dot (right.data() + offset, c, count);
                ASSERT_EQ (bitsOf (l), bitsOf (expectedL)) << "count " << count << ", fixture " << fixture;
                ASSERT_EQ (bitsOf (r), bitsOf (expectedR)) << "count " << count << ", fixture " << fixture;
            }
}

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
    RecordProperty ("thdPlusNoiseDb", std::to_string (thd));
}

TEST (SpeedFigures, AThousandHertzAtDoubleIsTwoThousandWithThdPlusNoiseBelowMinus80)
{
    const auto out = playedAt (Varispeed::twice, 1000.0, 9600);
    const auto thd = thdPlusNoise (out, 2000.0);
    EXPECT_LT (thd, -80.0);
    RecordProperty ("thdPlusNoiseDb", std::to_string (thd));
}

TEST (SpeedFigures, FifteenKilohertzAtDoubleLeavesNothingAboveMinus70)
{
    const auto out = playedAt (Varispeed::twice, 15000.0, 9600);
    const auto level = rmsDecibels (out, 0.5 / std::sqrt (2.0));
    EXPECT_LT (level, -70.0);
    RecordProperty ("levelDb", std::to_string (level));
}

namespace
{
// A loop of silence with two markers, single samples of 1 and of 0.5.
std::function<float (long)> markers (long start, long length, long first, long second)
{
    return [=] (long i)
    {
        const auto k = ((i - start) % length + length) % length;
        return k == first ? 1.0f : (k == second ? 0.5f : 0.0f);
    };
}

// The output sample where |signal| peaks within [from, to), refined between samples on the parabola
// through the peak and its neighbours.
double peakTime (const std::vector<float>& signal, long from, long to)
{
    from = std::max (from, 1l);
    to = std::min (to, static_cast<long> (signal.size()) - 1);
    auto best = from;

    for (auto i = from; i < to; ++i)
        if (std::abs (signal[static_cast<std::size_t> (i)]) >
            std::abs (signal[static_cast<std::size_t> (best)]))
            best = i;

    const double a = std::abs (signal[static_cast<std::size_t> (best - 1)]);
    const double b = std::abs (signal[static_cast<std::size_t> (best)]);
    const double c = std::abs (signal[static_cast<std::size_t> (best + 1)]);
    const auto curve = a - 2.0 * b + c;
    return static_cast<double> (best) + (curve == 0.0 ? 0.0 : 0.5 * (a - c) / curve);
}

struct Case
{
    const char* name;
    Varispeed::Ticks speed;
    bool reversed;
    int channels;
    long loop;
};

const Case cases[] = {
    { "HalfForwardsMonoLong", Varispeed::half, false, 1, 9001 },
    { "HalfBackwardsStereoLong", Varispeed::half, true, 2, 9001 },
    { "DoubleForwardsStereoLong", Varispeed::twice, false, 2, 9001 },
    { "DoubleBackwardsMonoLong", Varispeed::twice, true, 1, 9001 },
    { "HalfForwardsStereoShort", Varispeed::half, false, 2, 301 },
    { "DoubleBackwardsStereoShort", Varispeed::twice, true, 2, 301 },
    { "QuarterForwardsMonoShort", Varispeed::slowest, false, 1, 301 },
    { "FourTimesBackwardsMonoLong", Varispeed::fastest, true, 1, 9001 },
};

class SpeedOperations : public ::testing::TestWithParam<Case>
{
protected:
    // A loop with markers at a fifth (1) and at half (0.5) of its length, recorded at Normal,
    // then the speed and direction of the case, settled.
    void SetUp() override
    {
        const auto& c = GetParam();
        rig = std::make_unique<Rig> (c.channels, 48000);
        first = c.loop / 5;
        second = c.loop / 2;
        rig->recordLoop (c.loop, markers (rig->sample, c.loop, first, second));

        for (auto& engine : rig->engines)
            engine.reverse = c.reversed;

        rig->setSpeed (c.speed);
        rig->settle();
    }

    double ratio() const { return static_cast<double> (GetParam().speed) / Varispeed::unit; }
    double pass() const { return static_cast<double> (GetParam().loop) / ratio(); }

    std::unique_ptr<Rig> rig;
    long first = 0;
    long second = 0;
};
} // namespace

// The markers come round once a pass of the loop at the speed, the way the loop plays: the one at
// half of the loop comes (half - a fifth) / r after the one at a fifth forwards, and as long before
// it backwards.
TEST_P (SpeedOperations, TheLoopPlaysAtTheSpeedTheWayItGoes)
{
    const auto& c = GetParam();
    const auto out = rig->run (static_cast<long> (3 * pass()) + 10);
    const auto gap = static_cast<double> (second - first) / ratio();

    // The marker at a fifth, the higher: at t, t + pass, t + 2 pass.
    const auto t0 = peakTime (out, static_cast<long> (pass()) / 2, static_cast<long> (1.5 * pass()));
    const auto t1 = peakTime (out, static_cast<long> (t0 + pass() - 8), static_cast<long> (t0 + pass() + 8));
    EXPECT_NEAR (t1 - t0, pass(), 0.5);
    EXPECT_GT (std::abs (out[static_cast<std::size_t> (std::lround (t0))]), 0.2);

    // The other marker, at half the height.
    const auto expected = c.reversed ? t0 - gap : t0 + gap;
    const auto other = peakTime (out, static_cast<long> (expected) - 8, static_cast<long> (expected) + 9);
    EXPECT_NEAR (other, expected, 0.5);
    const auto ratioOfHeights = std::abs (out[static_cast<std::size_t> (std::lround (other))]) /
                                std::abs (out[static_cast<std::size_t> (std::lround (t0))]);
    EXPECT_NEAR (ratioOfHeights, 0.5, 0.15);
}

// An overdub made at the speed lands where it is heard: an impulse played on the sample the marker
// is heard is written onto the marker's loop sample, as the loop's own samples go; at Normal the
// two then play on one sample.
TEST_P (SpeedOperations, AnOverdubLandsWhereItIsHeard)
{
    const auto out = rig->run (static_cast<long> (2 * pass()) + 10);
    const auto t0 = peakTime (out, 0, static_cast<long> (pass()) + 2); // the higher marker
    // A pass later on the nearest sample, the position heard then r (t - t0) on from the marker.
    const auto overdubFrom = rig->sample - static_cast<long> (out.size());
    rig->run (1, overdub);
    const auto hit = overdubFrom + static_cast<long> (std::lround (t0 + 2 * pass()));
    const auto heardOffset = ratio() * (static_cast<double> (hit - overdubFrom) - (t0 + 2 * pass()));
    rig->run (hit - rig->sample, [] (long) { return 0.0f; });
    rig->run (1, [] (long) { return 0.25f; });
    rig->run (static_cast<long> (pass()) + 200);
    rig->run (1, overdub); // stops the overdub
    rig->run (400);

    // In the store: the overdub's layer holds the marker (1) and, around it, the impulse (0.25) as
    // the speed wrote it, centred on the loop sample heard when it came: the marker's, or the
    // fraction of a loop sample on from it at which the nearest output sample hears the loop.
    const auto& engine = rig->engines[0];
    const auto& layer = engine.operations[engine.current];
    ASSERT_EQ (layer.type, looper::LayerType::Overdub);
    const auto length = std::int64_t{ layer.end } - layer.start + 1;
    std::vector<float> region;

    for (std::int64_t k = 0; k < length; ++k)
        region.push_back (engine.buffer[static_cast<std::size_t> (
            (layer.start + k) % static_cast<std::int64_t> (engine.buffer.size()))]);

    // The marker heard, at 1 (the other is at 0.5).
    std::vector<long> ones;

    for (long k = 0; k < static_cast<long> (length); ++k)
        if (region[static_cast<std::size_t> (k)] >= 1.0f)
            ones.push_back (k);

    ASSERT_GE (ones.size(), 1u);

    ASSERT_EQ (ones.size(), 1u);

    // The impulse's centre: the centroid of what it added around the marker. Backwards the loop's
    // samples are heard from the top down, so the position heard later is the lower one.
    double weight = 0.0, moment = 0.0;

    for (long j = -40; j <= 40; ++j)
    {
        const auto k = ((ones[0] + j) % length + length) % length;
        const auto added = region[static_cast<std::size_t> (k)] - (j == 0 ? 1.0 : 0.0);
        weight += std::abs (added);
        moment += std::abs (added) * static_cast<double> (j);
    }

    ASSERT_GT (weight, 0.01);
    const auto landed = moment / weight;
    EXPECT_NEAR (landed, GetParam().reversed ? -heardOffset : heardOffset, 0.25)
        << "the impulse landed " << landed << " loop samples from the marker";
}

// A retrigger restarts the loop on the loop sample heard when it is pressed, which comes within
// 1 / r output samples of the press: the marker at a fifth of the loop is heard a fifth of a pass
// later (backwards the loop starts again from its last sample, and the marker comes four fifths on).
TEST_P (SpeedOperations, ARetriggerRestartsTheLoopOnItsSample)
{
    const auto& c = GetParam();
    rig->run (static_cast<long> (pass() / 3));
    const auto out = rig->run (static_cast<long> (2 * pass()), retrig);
    const auto along = c.reversed ? static_cast<double> (c.loop - 1 - first) : static_cast<double> (first);
    const auto expected = along / ratio();
    const auto found =
        peakTime (out, static_cast<long> (expected) - 8, static_cast<long> (expected + 1.0 / ratio()) + 9);
    EXPECT_GE (found, expected - 0.5);
    EXPECT_LE (found, expected + 1.0 / ratio() + 0.5);
}

// The region of the current layer, in loop order.
std::vector<float> currentRegion (const looper::Engine& engine)
{
    const auto& layer = engine.operations[engine.current];
    const auto length = std::int64_t{ layer.end } - layer.start + 1;
    std::vector<float> region;

    for (std::int64_t k = 0; k < length; ++k)
        region.push_back (engine.buffer[static_cast<std::size_t> (
            (layer.start + k) % static_cast<std::int64_t> (engine.buffer.size()))]);

    return region;
}

// Replace and substitute run at the speed as an overdub does: for a quarter of a pass the input
// (a constant 0.25) takes the place of what is heard, so a quarter of the loop's samples hold it
// afterwards, whatever the speed, and neither marker is left where it was replaced; the loop keeps
// its length. Substitute leaves what replace leaves.
TEST_P (SpeedOperations, AReplacementTakesThePlaceOfAQuarterOfTheLoopInAQuarterOfAPass)
{
    const auto& c = GetParam();

    for (const auto signal : { &Triggers::replace, &Triggers::substitute })
    {
        SCOPED_TRACE (signal == &Triggers::replace ? "replace" : "substitute");
        const auto phrase = static_cast<long> (pass() / 4);
        const auto constant = [] (long) { return 0.25f; };
        rig->run (phrase, constant, press (signal));
        rig->run (1, constant, press (signal)); // ends it
        rig->run (static_cast<long> (pass()) + 400);

        const auto& engine = rig->engines[0];
        ASSERT_EQ (engine.operations[engine.current].type, looper::LayerType::Overdub);
        const auto region = currentRegion (engine);
        ASSERT_EQ (static_cast<long> (region.size()), c.loop);
        const auto replaced = std::count_if (region.begin(), region.end(),
                                             [] (float v) { return std::abs (v - 0.25f) < 0.01f; });

        // The punches' 2.5 ms crossfades and the interpolator's reach blur each edge by some samples.
        const auto edge = ratio() * 2.0 * scenario::fadeSeconds * sampleRate + 30.0;
        EXPECT_NEAR (static_cast<double> (replaced), ratio() * static_cast<double> (phrase), edge);

        rig->run (1, undo);
        rig->run (static_cast<long> (pass()));
    }
}

// An insertion at the speed opens the loop by the loop samples it ran: r a sample, so that it
// lasts at the speed as long as it was played. Backwards one is refused, as a multiplication is.
TEST_P (SpeedOperations, AnInsertionLengthensTheLoopByTheLoopSamplesItRan)
{
    const auto& c = GetParam();
    const auto phrase = static_cast<long> (pass() / 4);
    const auto refusedBefore = rig->engines[0].refusedInserts;
    rig->run (
        phrase, [] (long) { return 0.25f; }, press (&Triggers::insert));
    rig->run (1, press (&Triggers::insert)); // ends it
    rig->run (static_cast<long> (2 * pass()) + 400);

    const auto& engine = rig->engines[0];
    const auto& layer = engine.operations[engine.current];
    const auto length = std::int64_t{ layer.end } - layer.start + 1;

    if (c.reversed)
    {
        EXPECT_EQ (length, c.loop);
        EXPECT_GT (engine.refusedInserts, refusedBefore);
        return;
    }

    EXPECT_NEAR (static_cast<double> (length - c.loop), ratio() * static_cast<double> (phrase), 1.0);

    if (c.channels == 2)
    {
        const auto& other = rig->engines[1];
        const auto& l = other.operations[other.current];
        EXPECT_EQ (std::int64_t{ l.end } - l.start + 1, length) << "both channels the same";
    }

    // The old loop follows on: the marker is still there (a short loop's may lie under the punch's
    // crossfades).
    if (c.loop > 1000)
    {
        const auto region = currentRegion (engine);
        EXPECT_EQ (std::count_if (region.begin(), region.end(), [] (float v) { return v >= 0.99f; }), 1);
    }
}

INSTANTIATE_TEST_SUITE_P (SpeedOperations, SpeedOperations, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& test)
                          { return std::string (test.param.name); });

// A recording made at Half or Double takes the input as it comes, sample for sample, from the
// sample the press falls on (the loop sample heard then, within 1 / r output samples) to the close:
// every sample after the seam's crossfade is the input's own, bit for bit. (The seam takes the
// input that follows the close at the speed, where it is heard: 2.5 ms of it over the loop's first
// 2.5 ms times r.)
TEST (SpeedRecording, ARecordingAtAnotherSpeedCapturesTheInputAsItComes)
{
    for (const auto speed : { Varispeed::half, Varispeed::twice })
    {
        Rig rig;
        rig.recordLoop (4000, sine (440.0)); // an old loop, playing while the new one is recorded
        rig.setSpeed (speed);
        rig.settle();

        const auto noise = [] (long i) { return static_cast<float> ((i * 7919) % 2001 - 1000) / 2000.0f; };
        const auto pressed = rig.sample;
        rig.run (1, noise, record);
        rig.run (9999, noise);
        const auto closed = rig.sample;
        rig.run (1, noise, record);
        rig.run (2000, noise);

        const auto& engine = rig.engines[0];
        const auto& layer = engine.operations[engine.current];
        ASSERT_EQ (layer.type, looper::LayerType::Record);
        const auto length = std::int64_t{ layer.end } - layer.start + 1;
        const auto ratio = static_cast<double> (speed) / Varispeed::unit;
        const auto lateBy = static_cast<long> (std::ceil (1.0 / ratio)); // the press's loop sample
        const auto seam = static_cast<long> (std::ceil (ratio * scenario::fadeSeconds * sampleRate)) + 1;
        const auto at = [&] (long k)
        {
            return engine.buffer[static_cast<std::size_t> ((layer.start + k) %
                                                           static_cast<std::int64_t> (engine.buffer.size()))];
        };

        // Where the capture began: the input sample its samples after the seam are.
        long began = -1;

        for (long first = pressed; first <= pressed + lateBy && began < 0; ++first)
        {
            bool all = true;

            for (long k = seam; k < length && all; ++k)
                all = at (k) == noise (first + k);

            began = all ? first : -1;
        }

        EXPECT_GE (began, pressed) << "speed " << ratio;
        EXPECT_EQ (length, closed - began) << "speed " << ratio;
        // The seam is a crossfade into what followed the close: its first sample nearly that.
        EXPECT_NEAR (at (0), noise (closed), 0.05f) << "speed " << ratio;
    }
}

namespace
{
// A move of the performance: a speed asked for, a press, or a turn of the direction.
struct Move
{
    const char* name;
    Varispeed::Ticks speed = 0;
    Triggers press{};
    bool turn = false;
    long soon = 0; // the next move comes this many samples later, if not 0
};
} // namespace

// Every change heard through a crossfade: a 220 Hz loop and a 220 Hz input (out of phase with it),
// a performance that changes speed among all of them, records, closes, overdubs, multiplies,
// retriggers, undoes, redoes and turns at the speeds, each move 0.1 to 0.3 s after the last or,
// for some, within a fade of it (a speed asked for while an overdub's fades move, a recording
// closed before what it replaced has faded out, and undone); the click detector over the loop's
// output, and over what was written, played at Normal afterwards.
// Material written at one speed sounds at others an octave or two up, so the detector's bound is
// that of the highest pitch in the loop: 220 Hz written at a quarter and played at four times, 16
// times up, is beyond any bound of a step, so the performance keeps to the speeds from half to
// double once it writes at them.
TEST (SpeedClicks, NoChangeOfSpeedOrOperationAtASpeedClicks)
{
    for (const int channels : { 1, 2 })
    {
        Rig rig (channels, 96000);
        const auto input = clicks::sineInput (1.0);
        rig.recordLoop (11000, [] (long i) { return clicks::sine (i, 0.0); });

        const Move moves[] = {
            { "half", Varispeed::half },
            { "double", Varispeed::twice },
            { "normal", Varispeed::normal },
            { "overdub", 0, overdub },
            { "double", Varispeed::twice },
            { "half", Varispeed::half },
            { "overdub", 0, overdub },
            { "retrig", 0, retrig },
            { "turn", 0, {}, true },
            { "double", Varispeed::twice },
            { "undo", 0, undo },
            { "redo", 0, redo },
            { "turn", 0, {}, true },
            { "record", 0, record },
            { "close", 0, record },
            { "quarter", Varispeed::slowest },
            { "multiply", 0, multiply },
            { "four times", Varispeed::fastest },
            { "close multiply", 0, multiply },
            { "half", Varispeed::half },
            { "overdub", 0, overdub, false, 100 },
            { "double right after", Varispeed::twice },
            { "record", 0, record, false, 150 },
            { "close right after", 0, record },
            { "undo", 0, undo },
            { "half", Varispeed::half },
            { "record", 0, record, false, 200 },
            { "close right after", 0, record },
            { "undo", 0, undo },
            { "overdub", 0, overdub, false, 90 },
            { "normal right after", Varispeed::normal },
            { "double", Varispeed::twice },
            { "retrig", 0, retrig, false, 10 },
            { "half right after", Varispeed::half },
            { "normal", Varispeed::normal },
        };

        std::vector<float> out;
        std::vector<std::pair<long, const char*>> when;
        std::mt19937 random (3);

        for (const auto& move : moves)
        {
            when.emplace_back (static_cast<long> (out.size()), move.name);

            if (move.speed != 0)
                rig.setSpeed (move.speed);

            if (move.turn)
                for (auto& engine : rig.engines)
                    engine.reverse = !engine.reverse;

            const auto gap =
                move.soon > 0 ? move.soon : std::uniform_int_distribution<long> (4800, 14400) (random);
            const auto played = rig.run (gap, input, move.press);
            out.insert (out.end(), played.begin(), played.end());
        }

        // The detector of Clicks.h, for sources up to `pitch`: a step larger than three times what
        // sources of the peak over the 10 to 20 ms around it, each moving by its slope and by its
        // 2.5 ms ramps, can make.
        const auto bound = [] (const std::vector<float>& signal, double pitch)
        {
            const auto size = static_cast<long> (signal.size());
            std::vector<float> blockPeak (static_cast<std::size_t> (size / clicks::window + 1), 0.0f);

            for (long i = 0; i < size; ++i)
            {
                auto& peak = blockPeak[static_cast<std::size_t> (i / clicks::window)];
                peak = std::max (peak, std::abs (signal[static_cast<std::size_t> (i)]));
            }

            for (long i = 1; i < size; ++i)
            {
                const auto block = static_cast<std::size_t> (i / clicks::window);
                float peak = blockPeak[block];

                if (block > 0)
                    peak = std::max (peak, blockPeak[block - 1]);

                if (block + 1 < blockPeak.size())
                    peak = std::max (peak, blockPeak[block + 1]);

                const auto limit = 3.0 * peak * (2.0 * pi * pitch / sampleRate + 1.0 / 120.0);

                if (std::abs (signal[static_cast<std::size_t> (i)] -
                              signal[static_cast<std::size_t> (i - 1)]) > limit)
                    return i;
            }

            return -1l;
        };

        // Written at Half and played at Double: four times up, 880 Hz. And against the slope about
        // it: a step more than three times any step in the millisecond either side of it (but
        // the next), and more than a hundredth of full scale, is a click whatever the pitch.
        const auto local = [] (const std::vector<float>& signal)
        {
            const auto size = static_cast<long> (signal.size());
            const auto step = [&] (long i) {
                return std::abs (signal[static_cast<std::size_t> (i)] -
                                 signal[static_cast<std::size_t> (i - 1)]);
            };

            for (long i = 50; i + 50 < size; ++i)
            {
                float around = 0.0f;

                for (long j = i - 48; j <= i + 48; ++j)
                    if (j < i - 1 || j > i + 1)
                        around = std::max (around, step (j));

                if (step (i) > 0.01f && step (i) > 3.0f * around)
                    return i;
            }

            return -1l;
        };

        const auto sharp = local (out);
        const auto click = sharp >= 0 ? sharp : bound (out, 880.0);
        std::string near = "";
        long since = 0;
        int index = 0;

        for (std::size_t m = 0; m < when.size(); ++m)
            if (when[m].first <= click)
            {
                near = when[m].second;
                since = click - when[m].first;
                index = static_cast<int> (m);
            }

        EXPECT_EQ (click, -1) << channels << " channels: a step " << since << " samples after move " << index
                              << ", \"" << near << "\"";

        // What was written plays at Normal as smoothly; 440 Hz at most.
        rig.setSpeed (Varispeed::normal);
        rig.settle();
        const auto written = rig.run (4 * 96000);
        EXPECT_EQ (bound (written, 440.0), -1) << channels << " channels: what was written steps";
    }
}

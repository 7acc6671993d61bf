#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "keeper/LoopResampler.h"

using Converter = LoopResampler::Converter;
using looper::LayerType;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr std::int64_t resamplerLongest = 60000;

struct ConverterCase
{
    Converter converter;
    float tolerance; // largest error against the ideal sine at the new rate
};

std::vector<ConverterCase> converters()
{
    std::vector<ConverterCase> cases{ { Converter::juceWindowedSinc, 2.0e-2f } };

    if (LoopResampler::hasLibsamplerate())
        cases.push_back ({ Converter::libsamplerate, 2.0e-4f });

    return cases;
}

/** One layer per length, each a sine of the given frequency that fills it with whole cycles. */
looper::LoopImage sines (double rate, const std::vector<std::int64_t>& lengths, double frequency,
                         int channels = 1)
{
    looper::LoopImage image;
    image.sampleRate = rate;
    image.channels = channels;

    for (int c = 0; c < channels; ++c)
    {
        auto& samples = image.samples[static_cast<std::size_t> (c)];
        samples.assign (static_cast<std::size_t> (2 * resamplerLongest), 0.0f);
        std::size_t at = 0;

        for (auto length : lengths)
            for (std::int64_t n = 0; n < length; ++n)
                samples[at++] = static_cast<float> (
                    (c == 0 ? 0.5 : 0.25) * std::sin (2.0 * pi * frequency * static_cast<double> (n) / rate));
    }

    for (auto length : lengths)
        image.layers[image.numLayers++] = { LayerType::Record, length };

    return image;
}

/** Largest difference from amplitude * sin(2 pi f n / rate + phase), with the phase fitted. */
float errorAgainstSine (const float* samples, std::int64_t length, double frequency, double rate,
                        double amplitude)
{
    double s = 0.0, c = 0.0;

    for (std::int64_t n = 0; n < length; ++n)
    {
        const auto w = 2.0 * pi * frequency * static_cast<double> (n) / rate;
        s += samples[n] * std::sin (w);
        c += samples[n] * std::cos (w);
    }

    const auto phase = std::atan2 (c, s);
    float largest = 0.0f;

    for (std::int64_t n = 0; n < length; ++n)
        largest = std::max (
            largest, std::abs (samples[n] -
                               static_cast<float> (amplitude * std::sin (2.0 * pi * frequency *
                                                                             static_cast<double> (n) / rate +
                                                                         phase))));

    return largest;
}

float largestStep (const float* samples, std::int64_t length)
{
    float largest = 0.0f;

    for (std::int64_t n = 0; n < length; ++n)
        largest = std::max (largest, std::abs (samples[(n + 1) % length] - samples[n]));

    return largest;
}
} // namespace

TEST (LoopResampler, KeepsTheLengthInSecondsAndThePitch)
{
    struct RateCase
    {
        double from;
        double to;
        std::int64_t length;
        double frequency;
    };

    // 44.1 kHz saved, 48 kHz played, and the other ways round; the sines fill the loops with
    // whole cycles, so they are loops without a seam.
    const RateCase rates[] = { { 44100.0, 48000.0, 44100, 441.0 },
                               { 48000.0, 44100.0, 48000, 480.0 },
                               { 48000.0, 96000.0, 24000, 1000.0 },
                               { 96000.0, 44100.0, 57600, 2500.0 } };

    for (const auto& converter : converters())
        for (const auto& rate : rates)
        {
            SCOPED_TRACE (testing::Message() << "converter " << static_cast<int> (converter.converter) << ", "
                                             << rate.from << " to " << rate.to);
            auto image = sines (rate.from, { rate.length }, rate.frequency, 2);
            ASSERT_TRUE (
                LoopResampler::resample (image, rate.to, resamplerLongest, 0.0025f, converter.converter));

            const auto expectedLength = static_cast<std::int64_t> (
                std::llround (static_cast<double> (rate.length) * rate.to / rate.from));
            ASSERT_EQ (image.layers[0].length, expectedLength);
            EXPECT_EQ (image.sampleRate, rate.to);

            for (int c = 0; c < 2; ++c)
            {
                const auto* samples = image.samples[static_cast<std::size_t> (c)].data();
                EXPECT_LT (
                    errorAgainstSine (samples, expectedLength, rate.frequency, rate.to, c == 0 ? 0.5 : 0.25),
                    converter.tolerance)
                    << "channel " << c;
                // Round and round without a seam.
                EXPECT_LT (largestStep (samples, expectedLength),
                           1.1f * static_cast<float> (2.0 * pi * rate.frequency / rate.to * 0.5));
            }
        }
}

TEST (LoopResampler, ALayerBeyondTheLongestLoopIsCutThereWithoutAClick)
{
    // 57,000 samples at 44.1 kHz are 62,041 at 48 kHz, beyond the longest loop of 60,000.
    for (const auto& converter : converters())
    {
        auto image = sines (44100.0, { 57000 }, 441.0);
        ASSERT_TRUE (
            LoopResampler::resample (image, 48000.0, resamplerLongest, 0.0025f, converter.converter));
        ASSERT_EQ (image.layers[0].length, resamplerLongest);

        const auto* samples = image.samples[0].data();
        // Still the sine up to the cut, at the pitch of the whole loop resampled: 570 cycles in
        // 62,041 samples, a hair (3 parts in a million) from 441 Hz at 48 kHz.
        EXPECT_LT (
            errorAgainstSine (samples + 200, resamplerLongest - 400, 570.0 * 48000.0 / 62041.0, 48000.0, 0.5),
            converter.tolerance);
        // The cut crossfades into the beginning: no step larger than the sine's own.
        EXPECT_LT (largestStep (samples, resamplerLongest),
                   1.5f * static_cast<float> (2.0 * pi * 441.0 / 48000.0 * 0.5));
    }
}

TEST (LoopResampler, AHistoryKeepsItsLayersOrTheNewestThatFit)
{
    for (const auto& converter : converters())
    {
        // Down: everything fits.
        auto down = sines (96000.0, { 9600, 19200, 4800 }, 1000.0);
        down.heard = 1;
        down.layers[1].type = LayerType::Overdub;
        down.layers[2].type = LayerType::Multiply;
        ASSERT_TRUE (LoopResampler::resample (down, 48000.0, resamplerLongest, 0.0025f, converter.converter));
        ASSERT_EQ (down.numLayers, 3u);
        EXPECT_EQ (down.heard, 1u);
        EXPECT_EQ (down.layers[0].length, 4800);
        EXPECT_EQ (down.layers[1].length, 9600);
        EXPECT_EQ (down.layers[2].length, 2400);
        EXPECT_EQ (down.layers[1].type, LayerType::Overdub);
        EXPECT_EQ (down.layers[2].type, LayerType::Multiply);

        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_LT (errorAgainstSine (down.samples[0].data() + down.offsetOf (k), down.layers[k].length,
                                         1000.0, 48000.0, 0.5),
                       converter.tolerance)
                << "layer " << k;

        // Up: three layers of 40,000 become three of 48,000, more than the store's 120,000; the
        // oldest goes.
        auto up = sines (40000.0, { 40000, 40000, 40000 }, 1000.0);
        up.heard = 2;
        ASSERT_TRUE (LoopResampler::resample (up, 48000.0, resamplerLongest, 0.0025f, converter.converter));
        ASSERT_EQ (up.numLayers, 2u);
        EXPECT_EQ (up.heard, 1u);
        EXPECT_EQ (up.totalLength(), 96000);

        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_LT (errorAgainstSine (up.samples[0].data() + up.offsetOf (k), up.layers[k].length, 1000.0,
                                         48000.0, 0.5),
                       converter.tolerance)
                << "layer " << k;
    }
}

TEST (LoopResampler, AShortLoopAndTheSameRateAndACancelledRun)
{
    // A loop shorter than the converters' context comes round several times in it.
    auto tiny = sines (48000.0, { 48 }, 1000.0);
    ASSERT_TRUE (LoopResampler::resample (tiny, 96000.0, resamplerLongest, 0.0025f));
    EXPECT_EQ (tiny.layers[0].length, 96);
    EXPECT_LT (errorAgainstSine (tiny.samples[0].data(), 96, 1000.0, 96000.0, 0.5), 2.0e-2f);

    auto same = sines (48000.0, { 4800 }, 1000.0);
    const auto before = same.samples[0];
    ASSERT_TRUE (LoopResampler::resample (same, 48000.0, resamplerLongest, 0.0025f));
    EXPECT_EQ (same.samples[0], before);

    std::atomic<bool> cancel{ true };
    auto cancelled = sines (44100.0, { 44100 }, 441.0);
    EXPECT_FALSE (LoopResampler::resample (cancelled, 48000.0, resamplerLongest, 0.0025f,
                                           Converter::bestAvailable, &cancel));
    EXPECT_TRUE (cancelled.isEmpty());
}

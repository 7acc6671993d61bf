#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Scenario.h"

// The click detector. The input is a 220 Hz sine at 0.5; every layer is made of that material,
// scaled by gains that move at most by a 2.5 ms ramp (1/120 of full scale per sample at 48 kHz).
// A sum of such layers of peak amplitude A changes by at most A * (2 pi 220 / 48000 + 1 / 120)
// from one sample to the next. A click is a step larger than three times that, with A the
// output's peak over the 10 to 20 ms around the step.
namespace clicks
{

constexpr double pi = 3.14159265358979323846;
constexpr double frequency = 220.0;
constexpr float amplitude = 0.5f;
constexpr long window = 480; // 10 ms

inline float sine (long sample, double phase)
{
    return amplitude * static_cast<float> (std::sin (2.0 * pi * frequency * static_cast<double> (sample) /
                                                         static_cast<double> (scenario::sampleRate) +
                                                     phase));
}

inline scenario::Input sineInput (double phase)
{
    return [phase] (long sample) { return sine (sample, phase); };
}

constexpr double smoothStepPerUnit = 2.0 * pi * frequency / scenario::sampleRate + 1.0 / 120.0;

struct Click
{
    long sample = -1;
    float step = 0.0f;
    float bound = 0.0f;
};

/** The first click in the output, or a Click with sample -1 if there is none. */
inline Click firstClick (const std::vector<float>& output)
{
    const auto size = static_cast<long> (output.size());
    std::vector<float> blockPeak (static_cast<std::size_t> (size / window + 1), 0.0f);

    for (long i = 0; i < size; ++i)
    {
        auto& peak = blockPeak[static_cast<std::size_t> (i / window)];
        peak = std::max (peak, std::abs (output[static_cast<std::size_t> (i)]));
    }

    const auto lastBlock = static_cast<long> (blockPeak.size()) - 1;

    for (long i = 1; i < size; ++i)
    {
        const long block = i / window;
        float peak = 0.0f;

        for (long b = std::max (0L, block - 1); b <= std::min (lastBlock, block + 1); ++b)
            peak = std::max (peak, blockPeak[static_cast<std::size_t> (b)]);

        const auto bound = static_cast<float> (3.0 * smoothStepPerUnit * peak);
        const float step =
            std::abs (output[static_cast<std::size_t> (i)] - output[static_cast<std::size_t> (i - 1)]);

        if (step > bound)
            return { i, step, bound };
    }

    return {};
}

} // namespace clicks

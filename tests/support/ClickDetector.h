#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

// Clicks in real audio: the test signal is a 220 Hz sine at 0.5, and a click is a step between
// neighbouring output samples larger than three times the largest step that a sum of smooth
// 220 Hz sources, each faded by linear 2.5 ms ramps, can make.
namespace clicks
{
constexpr double sampleRate = 48000.0;
constexpr double frequency = 220.0;
constexpr float amplitude = 0.5f;
constexpr double rampSeconds = 0.0025;
constexpr double pi = 3.14159265358979323846;

inline std::vector<float> sine (std::size_t length, double phase)
{
    std::vector<float> signal (length);
    const auto omega = 2.0 * pi * frequency / sampleRate;

    for (std::size_t i = 0; i < length; ++i)
        signal[i] = amplitude * static_cast<float> (std::sin (omega * static_cast<double> (i) + phase));

    return signal;
}

/** The largest step that sources of this summed amplitude can make: each moves by its own slope
    plus, while it ramps, its whole amplitude spread over the ramp. */
inline double smoothStepLimit (double totalAmplitude)
{
    return totalAmplitude * (2.0 * pi * frequency / sampleRate + 1.0 / (rampSeconds * sampleRate));
}

struct Click
{
    std::size_t sample;
    float step;
};

/** The first click in the signal, if there is one. */
inline std::optional<Click> findClick (const std::vector<float>& signal, double totalAmplitude)
{
    const auto threshold = 3.0 * smoothStepLimit (totalAmplitude);

    for (std::size_t i = 1; i < signal.size(); ++i)
    {
        const auto step = std::abs (signal[i] - signal[i - 1]);

        if (step > threshold)
            return Click{ i, step };
    }

    return std::nullopt;
}
} // namespace clicks

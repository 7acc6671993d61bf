#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "Scenario.h"
#include "looper/Engine.h"
#include "looper/Varispeed.h"

// Two engines played through looper::Varispeed, as the callback plays them: one output sample at a
// time (processSample), or in the spans where the stage allows them. 48 kHz, 2.5 ms fades, Toggle
// mode.
namespace speedRig
{
using Triggers = looper::Varispeed::Triggers;
constexpr double pi = 3.14159265358979323846;
constexpr double sampleRate = 48000.0;

inline Triggers press (int looper::Varispeed::Triggers::*signal, int value = 1)
{
    Triggers t;
    t.*signal = value;
    return t;
}

inline const Triggers record = press (&Triggers::record);
inline const Triggers overdub = press (&Triggers::overdub);
inline const Triggers multiply = press (&Triggers::multiply);
inline const Triggers retrig = press (&Triggers::retrig);
inline const Triggers undo = press (&Triggers::undo);
inline const Triggers redo = press (&Triggers::redo);
inline const Triggers reset = press (&Triggers::reset);

class Rig
{
public:
    explicit Rig (int numChannels = 1, unsigned long longestLoop = 48000, bool hold = false)
        : engines{ looper::Engine (longestLoop, 5), looper::Engine (longestLoop, 5) }, speed (engines),
          channels (numChannels)
    {
        for (auto& engine : engines)
        {
            scenario::setFadeTimes (engine, scenario::fadeSeconds);
            scenario::setTriggerMode (engine, hold);
        }

        speed.prepare (scenario::dt, scenario::fadeSeconds);
    }

    Rig (const Rig&) = delete;

    /** One output sample. */
    std::array<float, 2> play (std::array<float, 2> in, const Triggers& t = {}, float feedback = 1.0f)
    {
        std::array<float, 2> out{};
        speed.processSample (in.data(), out.data(), channels, t, feedback, oneByOne);
        ++sample;
        return out;
    }

    /** `count` samples of the same input on every channel, the first with the signals; returns
        the first channel's output. */
    std::vector<float> run (long count, const std::function<float (long)>& input, const Triggers& first = {},
                            float feedback = 1.0f)
    {
        std::vector<float> out;
        out.reserve (static_cast<std::size_t> (count));

        for (long i = 0; i < count; ++i)
        {
            const auto x = input (sample);
            out.push_back (play ({ x, x }, i == 0 ? first : Triggers{}, feedback)[0]);
        }

        return out;
    }

    std::vector<float> run (long count, const Triggers& first = {})
    {
        return run (
            count, [] (long) { return 0.0f; }, first);
    }

    /** Records `length` samples of the input and closes the loop, at the speed there is; then
        a fade of silence. */
    void recordLoop (long length, const std::function<float (long)>& input)
    {
        run (1, input, record);
        run (length - 1, input);
        run (1, input, record);
        // The seam takes the input that follows the close into the loop's start.
        run (static_cast<long> (2 * scenario::fadeSeconds * sampleRate), input);
    }

    void setSpeed (looper::Varispeed::Ticks ratio) { speed.setSpeed (ratio); }

    /** Plays until the speed asked for is heard and settled (at most a second). */
    void settle()
    {
        for (long i = 0; i < 48000 && speed.speed() != speed.requestedSpeed(); ++i)
            play ({});

        run (2000);
    }

    std::array<looper::Engine, 2> engines;
    looper::Varispeed speed;
    int channels;
    bool oneByOne = true;
    long sample = 0;
};

inline std::function<float (long)> sine (double hertz, double amplitude = 0.5, double phase = 0.0)
{
    return [=] (long i)
    {
        return static_cast<float> (
            amplitude * std::sin (2.0 * pi * hertz * static_cast<double> (i) / sampleRate + phase));
    };
}

/** THD+N in dB: what is left of the signal once the best-fitting sine at `hertz` (and any offset)
    is taken away, against that sine. */
inline double thdPlusNoise (const std::vector<float>& signal, double hertz)
{
    const auto w = 2.0 * pi * hertz / sampleRate;
    double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, ys = 0, yc = 0, y1 = 0;
    const auto n = static_cast<double> (signal.size());

    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        const auto s = std::sin (w * static_cast<double> (i));
        const auto c = std::cos (w * static_cast<double> (i));
        const auto y = static_cast<double> (signal[i]);
        ss += s * s, sc += s * c, cc += c * c, s1 += s, c1 += c;
        ys += y * s, yc += y * c, y1 += y;
    }

    // The normal equations of a sin + b cos + d.
    double m[3][4] = { { ss, sc, s1, ys }, { sc, cc, c1, yc }, { s1, c1, n, y1 } };

    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k)
        {
            const auto q = m[k][i] / m[i][i];

            for (int j = i; j < 4; ++j)
                m[k][j] -= q * m[i][j];
        }

    double x[3];

    for (int i = 2; i >= 0; --i)
    {
        auto v = m[i][3];

        for (int j = i + 1; j < 3; ++j)
            v -= m[i][j] * x[j];

        x[i] = v / m[i][i];
    }

    double residual = 0, fundamental = 0;

    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        const auto fit =
            x[0] * std::sin (w * static_cast<double> (i)) + x[1] * std::cos (w * static_cast<double> (i));
        const auto e = static_cast<double> (signal[i]) - fit - x[2];
        residual += e * e;
        fundamental += fit * fit;
    }

    return 10.0 * std::log10 (residual / fundamental);
}

inline double rmsDecibels (const std::vector<float>& signal, double reference)
{
    double sum = 0;

    for (auto v : signal)
        sum += static_cast<double> (v) * v;

    return 10.0 * std::log10 (sum / static_cast<double> (signal.size()) / (reference * reference));
}

} // namespace speedRig

#include "looper/SincInterpolator.h"

#include <cmath>
#include <cstdlib>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILLMOOR_SINC_SSE2 1
#endif

namespace looper
{
namespace
{
constexpr int pointsPerCrossing = 256;
constexpr double beta = 8.0;
constexpr double pi = 3.14159265358979323846;

// The modified Bessel function of the first kind, order 0, by its series.
double besselI0 (double x) noexcept
{
    double sum = 1.0;
    double term = 1.0;

    for (int k = 1; k < 64; ++k)
    {
        const auto half = x / (2.0 * k);
        term *= half * half;
        sum += term;

        if (term < sum * 1.0e-17)
            break;
    }

    return sum;
}

struct Table
{
    // The prototype from 0 to its last zero crossing and one point past it, which is 0.
    std::array<float, SincInterpolator::zeroCrossings * pointsPerCrossing + 2> values{};

    Table() noexcept
    {
        const auto z = static_cast<double> (SincInterpolator::zeroCrossings);
        const auto norm = besselI0 (beta);

        for (std::size_t i = 0; i < values.size(); ++i)
        {
            const auto x = static_cast<double> (i) / pointsPerCrossing;

            if (x >= z)
                values[i] = 0.0f;
            else if (i == 0)
                values[i] = 1.0f;
            else if (i % pointsPerCrossing == 0)
                values[i] = 0.0f; // a zero crossing of the sinc, exactly
            else
            {
                const auto ratio = x / z;
                const auto window = besselI0 (beta * std::sqrt (1.0 - ratio * ratio)) / norm;
                values[i] = static_cast<float> (std::sin (pi * x) / (pi * x) * window);
            }
        }
    }
};

// Made when the library loads, before any audio thread runs.
const Table table;

// Floor division of a by a positive b.
std::int64_t floorDivide (std::int64_t a, std::int64_t b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
} // namespace

float SincInterpolator::kernel (double x) noexcept
{
    const auto point = std::abs (x) * pointsPerCrossing;
    const auto index = static_cast<std::size_t> (point);

    if (index + 1 >= table.values.size())
        return 0.0f;

    const auto low = table.values[index];
    const auto high = table.values[index + 1];
    const auto fraction = static_cast<float> (point - static_cast<double> (index));
    return fraction == 0.0f ? low : low + (high - low) * fraction;
}

SincInterpolator::Reach SincInterpolator::reachOf (std::int64_t position, std::int64_t stretch) noexcept
{
    const auto whole = floorDivide (position, unit);
    const auto fraction = position - whole * unit;
    const auto width = zeroCrossings * stretch;

    // Unstretched at a whole position every other sample falls on a zero crossing.
    if (fraction == 0 && stretch == unit)
        return { whole, 1 };

    // Samples k (from the whole sample under the position) with |fraction - k| < width.
    const auto low = floorDivide (fraction - width, unit) + 1;
    const auto high = -floorDivide (-(fraction + width), unit) - 1;
    return { whole + low, static_cast<int> (high - low + 1) };
}

int SincInterpolator::lookAhead (std::int64_t stretch) noexcept
{
    const auto reach = reachOf (unit - 1, stretch);
    return static_cast<int> (reach.first + reach.count - 1);
}

SincInterpolator::Reach SincInterpolator::coefficients (std::int64_t position, std::int64_t stretch,
                                                        float* out) noexcept
{
    auto reach = reachOf (position, stretch);
    const auto scale = static_cast<double> (stretch);
    const auto gain = static_cast<float> (static_cast<double> (unit) / scale);

    for (int k = 0; k < reach.count; ++k)
    {
        const auto distance = position - (reach.first + k) * unit;
        out[k] = kernel (static_cast<double> (distance) / scale) * gain;
    }

    // Exact zeros at the ends read nothing: at a whole position, unstretched, the sample alone.
    int first = 0;
    int last = reach.count - 1;

    while (first < last && out[first] == 0.0f)
        ++first;

    while (last > first && out[last] == 0.0f)
        --last;

    for (int k = first; k <= last; ++k)
        out[k - first] = out[k];

    return { reach.first + first, last - first + 1 };
}

float SincInterpolator::dot (const float* samples, const float* coefficients, int count) noexcept
{
    // Running sums from -0, which adds nothing to anything, so that one coefficient of 1 gives
    // its sample's bits.
    float sum0 = -0.0f;
    float sum1 = -0.0f;
    float sum2 = -0.0f;
    float sum3 = -0.0f;
    int k = 0;

    for (; k + 4 <= count; k += 4)
    {
        sum0 += samples[k] * coefficients[k];
        sum1 += samples[k + 1] * coefficients[k + 1];
        sum2 += samples[k + 2] * coefficients[k + 2];
        sum3 += samples[k + 3] * coefficients[k + 3];
    }

    if (k < count)
        sum0 += samples[k] * coefficients[k];

    if (k + 1 < count)
        sum1 += samples[k + 1] * coefficients[k + 1];

    if (k + 2 < count)
        sum2 += samples[k + 2] * coefficients[k + 2];

    return (sum0 + sum1) + (sum2 + sum3);
}

void SincInterpolator::dot2 (const float* samples0, const float* samples1, const float* coefficients,
                             int count, float& out0, float& out1) noexcept
{
#if QUILLMOOR_SINC_SSE2
    // dot()'s four running sums are the four lanes of one register; the multiplications and
    // additions are the same, lane for lane, so the bits are.
    auto sums0 = _mm_set1_ps (-0.0f);
    auto sums1 = _mm_set1_ps (-0.0f);
    int k = 0;

    for (; k + 4 <= count; k += 4)
    {
        const auto c = _mm_loadu_ps (coefficients + k);
        sums0 = _mm_add_ps (sums0, _mm_mul_ps (_mm_loadu_ps (samples0 + k), c));
        sums1 = _mm_add_ps (sums1, _mm_mul_ps (_mm_loadu_ps (samples1 + k), c));
    }

    alignas (16) float s0[4];
    alignas (16) float s1[4];
    _mm_store_ps (s0, sums0);
    _mm_store_ps (s1, sums1);

    for (int j = 0; k + j < count; ++j)
    {
        s0[j] += samples0[k + j] * coefficients[k + j];
        s1[j] += samples1[k + j] * coefficients[k + j];
    }

    out0 = (s0[0] + s0[1]) + (s0[2] + s0[3]);
    out1 = (s1[0] + s1[1]) + (s1[2] + s1[3]);
#else
    out0 = dot (samples0, coefficients, count);
    out1 = dot (samples1, coefficients, count);
#endif
}

const float* CoefficientCache::lookUp (std::int64_t whole, std::int64_t fraction, std::int64_t stretch,
                                       SincInterpolator::Reach& reach) noexcept
{
    const auto found = [&] (std::size_t e)
    {
        const auto& entry = entries[e];
        previousHit = lastHit;
        lastHit = e;
        reach = { whole + entry.offset, entry.count };
        return entry.values.data();
    };

    for (std::size_t e = 0; e < numEntries; ++e)
        if (entries[e].fraction == fraction && entries[e].stretch == stretch)
            return found (e);

    previousHit = lastHit;
    lastHit = nextVictim;
    auto& entry = entries[nextVictim];
    nextVictim = (nextVictim + 1) % numEntries;
    const auto made = SincInterpolator::coefficients (fraction, stretch, entry.values.data());
    entry.fraction = fraction;
    entry.stretch = stretch;
    entry.offset = static_cast<int> (made.first);
    entry.count = made.count;
    reach = { whole + entry.offset, entry.count };
    return entry.values.data();
}

} // namespace looper

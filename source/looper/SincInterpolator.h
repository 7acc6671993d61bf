#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace looper
{

/** A variable-ratio interpolator: reads a stream of samples at any fractional position through a
    Kaiser-windowed sinc, 12 zero crossings either side, beta 8. Stretched by a factor s (1 to 4)
    its cutoff falls to 1 / s of the stream's Nyquist frequency and it reaches s times as far: a
    stream read faster than its own rate (s times) is low-passed below the rate it is read at, so
    that nothing above folds back.

    Positions are fixed-point: whole samples above `fractionBits` bits of fraction. At a whole
    position and no stretch it gives the sample itself; wherever the kernel is exactly 0 (its zero
    crossings) it reads nothing, so that a stretch of 2 at whole positions and a position halfway
    between samples each read 25 or 24 samples. The prototype is tabulated 256 points to a zero
    crossing and read between points linearly; positions that fall on the table's points (every
    half sample, as the half and double speeds meet them) read it exactly. Plain arithmetic in a
    fixed order, so that a position and stretch always give the same bits. */
class SincInterpolator final
{
public:
    static constexpr int zeroCrossings = 12;
    static constexpr int maxStretch = 4;
    static constexpr int fractionBits = 24;
    static constexpr std::int64_t unit = std::int64_t{ 1 } << fractionBits;
    /** The most samples one reading touches, and how far it reaches on either side. */
    static constexpr int maxTaps = 2 * zeroCrossings * maxStretch + 1;

    /** Where a reading of `position` at `stretch` (in units) starts and how many samples it
        reads: samples [first, first + count). */
    struct Reach
    {
        std::int64_t first;
        int count;
    };

    static Reach reachOf (std::int64_t position, std::int64_t stretch) noexcept;

    /** How far past the whole sample under a position a reading may reach, at most: the samples
        that must exist after it. */
    static int lookAhead (std::int64_t stretch) noexcept;

    /** The coefficients of a reading, one per sample of its reach; returns its reach. */
    static Reach coefficients (std::int64_t position, std::int64_t stretch, float* out) noexcept;

    /** Sum of samples[k] * coefficients[k]: four running sums, added at the end. */
    static float dot (const float* samples, const float* coefficients, int count) noexcept;

    /** dot() of two channels' samples with the same coefficients, each giving dot()'s bits: the
        two channels' sums run side by side, so that neither waits on its own additions. */
    static void dot2 (const float* samples0, const float* samples1, const float* coefficients, int count,
                      float& out0, float& out1) noexcept;

    /** The prototype at x (in zero crossings of the unstretched kernel), from the table. */
    static float kernel (double x) noexcept;
};

/** A coefficient set kept for the positions and stretch last asked for: at a steady speed the
    fraction of the positions goes round a few values (one at double speed, two at half), so
    each is worked out once. */
class CoefficientCache final
{
public:
    /** The coefficients of a reading at position, and its reach. */
    const float* coefficients (std::int64_t position, std::int64_t stretch,
                               SincInterpolator::Reach& reach) noexcept
    {
        // Positions before the loop's first sample are negative (a speed taken up before a loop
        // exists): the division is floored for them.
        const auto quotient = position / SincInterpolator::unit;
        const auto whole = (position % SincInterpolator::unit != 0 && position < 0) ? quotient - 1 : quotient;
        const auto fraction = position - whole * SincInterpolator::unit;

        // At a steady speed the fractions go round one or two values.
        for (const auto e : { lastHit, previousHit })
        {
            const auto& entry = entries[e];

            if (entry.fraction == fraction && entry.stretch == stretch)
            {
                previousHit = lastHit;
                lastHit = e;
                reach = { whole + entry.offset, entry.count };
                return entry.values.data();
            }
        }

        return lookUp (whole, fraction, stretch, reach);
    }

private:
    struct Entry
    {
        std::int64_t fraction = -1;
        std::int64_t stretch = 0;
        int offset = 0; // of the first sample read from the whole sample under the position
        int count = 0;
        std::array<float, SincInterpolator::maxTaps> values{};
    };

    static constexpr std::size_t numEntries = 4;
    std::array<Entry, numEntries> entries{};
    std::size_t nextVictim = 0;
    std::size_t lastHit = 0; // looked at first
    std::size_t previousHit = 0;

    const float* lookUp (std::int64_t whole, std::int64_t fraction, std::int64_t stretch,
                         SincInterpolator::Reach& reach) noexcept;
};

} // namespace looper

#include "looper/PulseMeter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{
std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

float fallOneByOne (float y, float c, int count) noexcept
{
    for (; count > 0; --count)
    {
        // The filter's step to 0, 0 + c * (y - 0): with denormals read as 0 the sum flushes a
        // denormal product. Stops on arrival: at 0, or (denormals kept) where c no longer moves y.
        const auto next = 0.0f + c * y;

        if (bitsOf (next) == bitsOf (y))
            break;

        y = next;
    }

    return y;
}

/*  `count` release steps towards 0, y = c * y, with exactly the result of taking them one by one.

    One dependent multiplication per step is slow, so a run of levels is guessed and then every
    step of it is checked at once, with independent multiplications. A step's decrement y - c * y
    depends only on the leading bits of y, so decrements read off estimates y * c^i and summed give
    the run's levels, most of the time exactly. Where c * guess[i] equals guess[i + 1] for every i
    up to some step, every guess up to there is the level the steps reach, by induction from
    guess[0] = y, and the first step that fails the check is taken as it is. Rounding in the
    guesses can only make them fail. */
float fallTowardsZero (float y, float c, int count) noexcept
{
    using Register = juce::dsp::SIMDRegister<float>;
    using Mask = Register::vMaskType;

    // Step i of a run is rows * lane + row: each lane holds consecutive steps, and the lanes'
    // arithmetic runs side by side. Rows go in blocks to keep the chains of sums short.
    constexpr auto lanes = static_cast<int> (Register::size());
    constexpr int blockRows = 4;
    constexpr int rows = 4 * blockRows;
    constexpr int runLength = rows * lanes;
    constexpr int shortestRun = 16;

    // A run stays in normal numbers from here, so no mode changes a checked product and checking
    // may compare values; the guesses are worked out scaled up, where even the decrements near
    // the smallest normals are normal.
    constexpr float lowestRunStart = 0x1p-124f;
    constexpr float up = 0x1p64f;
    constexpr float down = 0x1p-64f;

    // That holds only while a whole run falls by less than half, as with a release of a few
    // milliseconds or more; a shorter one steps one by one.
    auto runFall = c;

    for (int steps = 1; steps < runLength; steps *= 2)
        runFall *= runFall;

    if (count < shortestRun || y < lowestRunStart || !(runFall >= 0.5f))
        return fallOneByOne (y, c, count);

    // c^i, to about a part in 10^7 over a run: plenty for an estimate (1 - c is exact).
    const auto e = 1.0f - c;
    const auto e2 = e * 0.5f;
    const auto e3 = e * (1.0f / 3.0f);
    alignas (Register::SIMDRegisterSize) float powers[rows][lanes];
    alignas (Register::SIMDRegisterSize) float laneNumbers[lanes];

    for (int lane = 0; lane < lanes; ++lane)
    {
        laneNumbers[lane] = static_cast<float> (lane);

        for (int row = 0; row < rows; ++row)
        {
            const auto i = static_cast<float> (rows * lane + row);
            powers[row][lane] = 1.0f - i * e * (1.0f - (i - 1.0f) * e2 * (1.0f - (i - 2.0f) * e3));
        }
    }

    const auto laneNumber = Register::fromRawArray (laneNumbers);

    while (count >= shortestRun && y >= lowestRunStart)
    {
        // Each lane's decrements so far: multiples of one ulp, far fewer than 2^24 of them, so
        // exact in any order.
        const auto scaled = y * up;
        Register sums[rows];

        for (int block = 0; block < rows; block += blockRows)
        {
            auto sum = Register::expand (0.0f);

            for (int row = block; row < block + blockRows; ++row)
            {
                const auto estimate = Register::fromRawArray (powers[row]) * scaled;
                sums[row] = sum += estimate - estimate * c;
            }
        }

        for (int block = blockRows; block < rows; block += blockRows)
            for (int row = block; row < block + blockRows; ++row)
                sums[row] += sums[block - 1];

        // Where each lane starts: the scaled level less the lanes before it.
        const auto& totals = sums[rows - 1];
        auto start = Register::expand (scaled);

        for (int lane = 0; lane + 1 < lanes; ++lane)
            start -= Register::expand (totals.get (static_cast<size_t> (lane))) &
                     Register::greaterThan (laneNumber, Register::expand (static_cast<float> (lane)));

        // Lane by lane, start * down is the previous lane's last level bit for bit (the same
        // operations on the same values), and lane 0's is y.
        Register levels[rows]; // guessed, after each step
        auto before = start * down;
        auto holds = Mask::expand (~Mask::ElementType{});

        for (int row = 0; row < rows; ++row)
        {
            levels[row] = (start - sums[row]) * down;
            holds &= Register::equal (before * c, levels[row]);
            before = levels[row];
        }

        // The run's last level once more, by a shorter path, to start the next run from.
        const auto last = (scaled - totals.sum()) * down;
        const auto guessAfter = [&levels] (int step)
        { return levels[step % rows].get (static_cast<size_t> (step / rows)); };

        const auto wanted = juce::jmin (count, runLength);

        if (holds == Mask::expand (~Mask::ElementType{}))
        {
            if (wanted == runLength && last == guessAfter (runLength - 1))
                y = last;
            else
                y = guessAfter (wanted - 1);

            count -= wanted;
            continue;
        }

        // The steps that hold, then the first that does not.
        auto taken = 0;
        auto reached = y;

        while (taken < wanted)
        {
            reached = c * (taken == 0 ? y : guessAfter (taken - 1));

            if (!(reached == guessAfter (taken++)))
                break;
        }

        y = reached;
        count -= taken;
    }

    return fallOneByOne (y, c, count);
}
/*  The fall from 1 for a release coefficient, made when a meter is first prepared with it and
    kept while any meter holds it. The steps are those of the filter, 0 + c * (y - 0), and stop
    before the first that leaves the normal numbers: up to there every floating-point mode gives
    the same products, so a table made on the message thread holds for the audio thread whatever
    its mode. At most 2^18 steps: the whole fall at 48 kHz (about 167,000 steps, 670 KB), most of
    it at 96 kHz; the rest is taken in runs. */
std::shared_ptr<const PulseMeter::Fall> fallFor (float c)
{
    static std::mutex mutex;
    static std::vector<std::weak_ptr<const PulseMeter::Fall>> falls;
    const std::lock_guard<std::mutex> lock (mutex);

    falls.erase (std::remove_if (falls.begin(), falls.end(), [] (const auto& f) { return f.expired(); }),
                 falls.end());

    for (const auto& f : falls)
        if (auto held = f.lock(); held != nullptr && bitsOf (held->coefficient) == bitsOf (c))
            return held;

    constexpr std::size_t longest = 1u << 18;
    constexpr float lowest = 0x1p-126f; // the smallest normal
    auto made = std::make_shared<PulseMeter::Fall>();
    made->coefficient = c;
    made->levels.reserve (longest);
    made->levels.push_back (1.0f);

    for (auto y = 1.0f; made->levels.size() < longest;)
    {
        const auto next = 0.0f + c * (y - 0.0f);

        if (!(next >= lowest) || bitsOf (next) == bitsOf (y))
            break;

        made->levels.push_back (next);
        y = next;
    }

    made->levels.shrink_to_fit();
    falls.push_back (made);
    return made;
}
} // namespace

void PulseMeter::prepare (const juce::dsp::ProcessSpec& spec, float attackTimeMs, float releaseTimeMs)
{
    filter.prepare (spec);
    filter.setAttackTime (attackTimeMs);
    filter.setReleaseTime (releaseTimeMs);

    // A fall from 1 to 0 gives the release coefficient exactly: 0 + c * (1 - 0).
    filter.reset (1.0f);
    releaseCoefficient = filter.processSample (0, 0.0f);

    filter.reset();
    level = 0.0f;
    fall = fallFor (releaseCoefficient);
    fallStep = -1;
}

int PulseMeter::fallStepOfLevel() const noexcept
{
    if (fall == nullptr)
        return -1;

    const auto& levels = fall->levels;

    if (fallStep >= 0 && static_cast<std::size_t> (fallStep) < levels.size() &&
        bitsOf (levels[static_cast<std::size_t> (fallStep)]) == bitsOf (level))
        return fallStep;

    return bitsOf (level) == bitsOf (1.0f) ? 0 : -1;
}

void PulseMeter::beginBlock() noexcept
{
    blockPeak = 0.0f;
}

void PulseMeter::pushSample (float x) noexcept
{
    const auto from = fallStepOfLevel();
    const auto target = std::abs (x);

    if (target > level)
    {
        // A rise goes through the filter itself, from where the falls below left the level.
        filter.reset (level);
        level = filter.processSample (0, x);
    }
    else
    {
        // The filter's release step, written as the filter writes it (see pushRepeated), without
        // a call into it for each of a dozen meters on every sample.
        level = target + releaseCoefficient * (level - target);
    }

    blockPeak = juce::jmax (blockPeak, level);

    // A step of a fall moves one level on; fallStepOfLevel checks it before it is used.
    fallStep = x == 0.0f && from >= 0 ? from + 1 : -1;
}

void PulseMeter::pushRepeated (float x, int count) noexcept
{
    const auto target = std::abs (x);

    // A rise goes through the filter itself (at once, with no attack time).
    for (; count > 0 && target > level; --count)
        pushSample (x);

    if (count <= 0)
        return;

    // At or above its input the filter takes its release step, y = x + c * (y - x), written here
    // as the filter writes it so that every mode rounds it alike. In a fall to 0 the first
    // output is the largest.
    const auto c = releaseCoefficient;
    const auto first = target + c * (level - target);
    blockPeak = juce::jmax (blockPeak, first);

    // Already where the release leaves it.
    if (bitsOf (first) == bitsOf (level))
        return;

    auto y = level;

    if (target == 0.0f)
    {
        // From a level the fall from 1 passes through, as far as the table goes; then in runs.
        if (const auto step = fallStepOfLevel(); step >= 0)
        {
            const auto& levels = fall->levels;
            const auto taken = std::min (count, static_cast<int> (levels.size()) - 1 - step);
            y = levels[static_cast<std::size_t> (step + taken)];
            count -= taken;
            fallStep = step + taken;
        }

        if (count > 0)
        {
            y = fallTowardsZero (y, c, count);
            fallStep = -1;
        }
    }
    else
    {
        fallStep = -1;

        for (; count > 0; --count)
        {
            // Stops where the step no longer moves the level, which may be an ulp above x.
            const auto next = target + c * (y - target);

            if (bitsOf (next) == bitsOf (y))
                break;

            y = next;
            blockPeak = juce::jmax (blockPeak, y);
        }
    }

    level = y;
    filter.reset (y);
}

void PulseMeter::endBlock() noexcept
{
    // An empty or silent block leaves the last published level for the window to take.
    if (blockPeak > 0.0f)
        value.store (blockPeak, std::memory_order_release);
}

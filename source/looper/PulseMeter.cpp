#include "looper/PulseMeter.h"

void PulseMeter::prepare (const juce::dsp::ProcessSpec& spec, float attackTimeMs, float releaseTimeMs)
{
    filter.prepare (spec);
    filter.setAttackTime (attackTimeMs);
    filter.setReleaseTime (releaseTimeMs);

    // With no attack smoothing the filter takes a rising input as it is, so its state can be set
    // to any level; a fall from 1 to 0 gives the release coefficient exactly (0 + c * (1 - 0)).
    filter.reset();
    const auto risen = filter.processSample (0, 1.0f);
    const auto fallen = filter.processSample (0, 0.0f);
    canSetLevel = risen == 1.0f;
    releaseCoefficient = fallen;

    filter.reset();
    level = 0.0f;
}

void PulseMeter::beginBlock() noexcept
{
    blockPeak = 0.0f;
}

void PulseMeter::pushSample (float x) noexcept
{
    level = filter.processSample (0, x);
    blockPeak = juce::jmax (blockPeak, level);
}

void PulseMeter::pushRepeated (float x, int count) noexcept
{
    const auto target = std::abs (x);

    while (count > 0)
    {
        // At its input the filter's output is its input again: x + c * 0.
        if (level == target)
        {
            blockPeak = juce::jmax (blockPeak, target);
            return;
        }

        if (target > level || !canSetLevel)
        {
            pushSample (x);
            --count;
            continue;
        }

        // A fall: the filter's own step, y = x + c * (y - x), without a call per sample; then
        // the filter is set to where it arrived.
        auto y = level;
        auto peak = blockPeak;

        if (target == 0.0f)
        {
            // 0 + c * (y - 0) is c * y exactly, and falls: the first output is the peak.
            peak = juce::jmax (peak, releaseCoefficient * y);

            for (; count > 0 && y != 0.0f; --count)
                y = releaseCoefficient * y;
        }
        else
        {
            for (; count > 0 && !(y == target); --count)
            {
                y = target + releaseCoefficient * (y - target);
                peak = juce::jmax (peak, y);
            }
        }

        filter.reset();

        if (y > 0.0f)
            filter.processSample (0, y);

        level = y;
        blockPeak = peak;
    }
}

void PulseMeter::endBlock() noexcept
{
    // An empty or silent block leaves the last published level for the window to take.
    if (blockPeak > 0.0f)
        value.store (blockPeak, std::memory_order_release);
}

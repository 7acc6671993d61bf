#include "looper/PulseMeter.h"

void PulseMeter::prepare (const juce::dsp::ProcessSpec& spec, float attackTimeMs, float releaseTimeMs)
{
    filter.prepare (spec);
    filter.setAttackTime (attackTimeMs);
    filter.setReleaseTime (releaseTimeMs);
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
    const auto settled = std::abs (x);

    for (; count > 0 && !(level == settled); --count)
        pushSample (x);

    // At its input the filter's output is its input again: x + c * 0.
    if (count > 0)
        blockPeak = juce::jmax (blockPeak, settled);
}

void PulseMeter::endBlock() noexcept
{
    // An empty or silent block leaves the last published level for the window to take.
    if (blockPeak > 0.0f)
        value.store (blockPeak, std::memory_order_release);
}

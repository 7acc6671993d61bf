#include "looper/PulseMeter.h"

void PulseMeter::prepare (const juce::dsp::ProcessSpec& spec, float attackTimeMs, float releaseTimeMs)
{
    filter.prepare (spec);
    filter.setAttackTime (attackTimeMs);
    filter.setReleaseTime (releaseTimeMs);
    filter.reset();
}

void PulseMeter::beginBlock() noexcept
{
    blockPeak = 0.0f;
}

void PulseMeter::pushSample (float x) noexcept
{
    blockPeak = juce::jmax (blockPeak, filter.processSample (0, x));
}

void PulseMeter::endBlock() noexcept
{
    // An empty or silent block leaves the last published level for the window to take.
    if (blockPeak > 0.0f)
        value.store (blockPeak, std::memory_order_release);
}

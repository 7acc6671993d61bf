/*
 * Turns linear levels into pixel heights on a decibel scale, keeps those heights between calls,
 * and paints from them alone.
 */
#include "ui/LevelMeter.h"

#include "ui/Palette.h"

#include <cmath>

LevelMeter::LevelMeter()
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

LevelMeter::~LevelMeter() = default;

float LevelMeter::heightOf (float level) noexcept
{
    // Written as a negation so that NaN also gives 0, and the logarithm never sees zero or less.
    if (!(level > 0.0f))
        return 0.0f;

    const auto decibels = 20.0f * std::log10 (level);
    // A level of 0.5 is about -6 dB, so (-6 + 60) / 60 puts it 0.9 of the way up.
    return juce::jlimit (0.0f, 1.0f, (decibels - floorDecibels) / -floorDecibels);
}

int LevelMeter::pixelsOf (float level) const noexcept
{
    return juce::roundToInt (heightOf (level) * static_cast<float> (getHeight()));
}

void LevelMeter::show (float level, float peak)
{
    const auto newLevel = pixelsOf (level);
    const auto newPeak = pixelsOf (peak);
    const auto newClipped = peak >= 1.0f;

    // Compared after rounding to pixels, so small changes in level cost no repaint.
    if (newLevel == levelPixels && newPeak == peakPixels && newClipped == clipped)
        return;

    levelPixels = newLevel;
    peakPixels = newPeak;
    clipped = newClipped;
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.setColour (Palette::gray4);
    g.fillRect (bounds);

    g.setColour (Palette::gray16);
    g.fillRect (bounds.withTop (bounds.getBottom() - levelPixels));

    if (peakPixels > 0)
    {
        g.setColour (clipped ? Palette::gray30 : Palette::gray24);
        g.fillRect (bounds.withTop (bounds.getBottom() - peakPixels).withHeight (2));
    }
}

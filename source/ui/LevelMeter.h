#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A thin upright meter at an end of the window's top strip: the level from the bottom up on a
    decibel scale from -60 dB to full scale, and the held peak as a line, white when it reached
    full scale. Repaints only when what it shows moves by a pixel. */
class LevelMeter final : public juce::Component
{
public:
    static constexpr float floorDecibels = -60.0f;

    LevelMeter();
    ~LevelMeter() override;

    /** Linear levels, 1 being full scale. */
    void show (float level, float peak);

    /** How far up a level reaches, 0 at the floor or below to 1 at full scale or above. */
    static float heightOf (float level) noexcept;

    void paint (juce::Graphics& g) override;

private:
    int pixelsOf (float level) const noexcept;

    int levelPixels = 0;
    int peakPixels = 0;
    bool clipped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

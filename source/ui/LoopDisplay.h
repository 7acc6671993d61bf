#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "callback/LoopSnapshot.h"
#include "ui/LoopDescription.h"

/** The loop display of the window's top strip: the state in one word and the loop's length
    over a position bar that moves with the head, and the layers and a waiting press under it.
    The bar marks the loop's start at its left end and, with a song, the song's beats and bars;
    it fills in Palette::recording while the loop is written. While a knob is used, its value
    takes the length's place.

    Repaints only what changed: the bar when the head moves a pixel, the whole display when a
    text changes. */
class LoopDisplay final : public juce::Component
{
public:
    static constexpr int width = 402;
    static constexpr int height = 65;

    LoopDisplay();
    ~LoopDisplay() override;

    /** What the display shows from now on: the snapshot, and a knob's value or nothing. */
    void show (const quillmoor::LoopSnapshot& snapshot, const LoopDescription::CaptionOf& captionOf,
               const juce::String& knobReadout);

    const LoopDescription& getDescription() const noexcept { return description; }
    const juce::String& getKnobReadout() const noexcept { return readout; }

    void paint (juce::Graphics& g) override;

    // Where the parts are, in the display's own pixels.
    static juce::Rectangle<int> topLine() noexcept { return { 0, 3, width, 18 }; }
    static juce::Rectangle<int> barArea() noexcept { return { 0, 22, width, 21 }; }
    static juce::Rectangle<int> track() noexcept { return { 4, 25, width - 4, 14 }; }
    static juce::Rectangle<int> bottomLine() noexcept { return { 0, 43, width, 18 }; }

private:
    // What the bar shows, to the pixel.
    struct Bar
    {
        int headPixel = -1; // none
        bool writing = false;
        bool muted = false;
        std::int64_t cycle = 0;
        double beatLength = 0.0;
        int beatsPerBar = 0;
        int firstBeatPixel = 0; // where the song's first beat after the loop's start falls

        bool operator== (const Bar& other) const noexcept
        {
            return headPixel == other.headPixel && writing == other.writing && muted == other.muted &&
                   cycle == other.cycle && beatLength == other.beatLength &&
                   beatsPerBar == other.beatsPerBar && firstBeatPixel == other.firstBeatPixel;
        }
    };

    static Bar barOf (const quillmoor::LoopSnapshot& snapshot) noexcept;
    void paintBar (juce::Graphics& g) const;
    void paintTicks (juce::Graphics& g) const;

    LoopDescription description;
    juce::String readout;
    Bar bar;
    quillmoor::LoopSnapshot shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopDisplay)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "callback/LoopSnapshot.h"
#include "ui/LevelMeter.h"
#include "ui/LoopDisplay.h"
#include "ui/MessageBanner.h"

/** The window's top strip, above the buttons (y 0 to 65 of the canvas): the input's meter at
    the left end, the loop display, the output's meter at the right end, and the message banner
    over the display while it has something to say. */
class TopStrip final : public juce::Component
{
public:
    static constexpr int height = 65;

    TopStrip();
    ~TopStrip() override;

    /** One frame: the snapshot and a knob's value (or nothing) to the display and the meters. */
    void show (const quillmoor::LoopSnapshot& snapshot, const LoopDescription::CaptionOf& captionOf,
               const juce::String& knobReadout);

    void resized() override;

    LevelMeter inputMeter;
    LoopDisplay loopDisplay;
    LevelMeter outputMeter;
    MessageBanner messageBanner;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopStrip)
};

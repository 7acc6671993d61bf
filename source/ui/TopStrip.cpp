#include "ui/TopStrip.h"

TopStrip::TopStrip()
{
    // Clicks go through to the panel below, whose window opens the settings menu.
    setInterceptsMouseClicks (false, false);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (loopDisplay);
    addAndMakeVisible (outputMeter);
    addChildComponent (messageBanner);
}

TopStrip::~TopStrip() = default;

void TopStrip::show (const quillmoor::LoopSnapshot& snapshot, const LoopDescription::CaptionOf& captionOf,
                     const juce::String& knobReadout)
{
    inputMeter.show (snapshot.inputLevel, snapshot.inputPeak);
    loopDisplay.show (snapshot, captionOf, knobReadout);
    outputMeter.show (snapshot.outputLevel, snapshot.outputPeak);
}

void TopStrip::resized()
{
    // Lined up with the buttons' bodies below, from x 25 to 455.
    inputMeter.setBounds (25, 6, 6, 53);
    loopDisplay.setBounds (39, 0, LoopDisplay::width, LoopDisplay::height);
    outputMeter.setBounds (449, 6, 6, 53);
    messageBanner.setBounds (loopDisplay.getBounds());
}

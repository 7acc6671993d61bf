#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's look-and-feel: the embedded bold face for text buttons and labels, and the
// label text colour. Everything else is drawn by the base class or by the widgets themselves.
class FenwaterLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    FenwaterLookAndFeel();
    ~FenwaterLookAndFeel() override;

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getLabelFont (juce::Label& label) override;

    // A font of the given face and height; the framework's default face when there is none
    // (font data that no typeface could be made from).
    static juce::Font makeFont (const juce::ReferenceCountedObjectPtr<juce::Typeface>& face, float height);

    // The window's face at any height, for what the new strips draw themselves; the framework's
    // default face under another look-and-feel.
    static juce::Font fontFor (juce::Component& component, float height);

private:
    juce::ReferenceCountedObjectPtr<juce::Typeface> typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FenwaterLookAndFeel)
};

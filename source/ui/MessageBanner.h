#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A few lines of text over the loop display for a few seconds, for what the performer must
    know (a file that could not be imported, where an export went). Hidden otherwise. */
class MessageBanner final : public juce::Component, private juce::Timer
{
public:
    MessageBanner();
    ~MessageBanner() override;

    void show (const juce::String& message);
    const juce::String& getMessage() const noexcept { return message; }

    void paint (juce::Graphics& g) override;

    static constexpr int shownForMs = 5000;

private:
    void timerCallback() override;

    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageBanner)
};

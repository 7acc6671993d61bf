/*
 * Shows a message for a fixed time: show() makes the banner visible and starts the timer, and the
 * timer's callback hides it again.
 */
#include "ui/MessageBanner.h"

#include "ui/FenwaterLookAndFeel.h"
#include "ui/Palette.h"

MessageBanner::MessageBanner()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

MessageBanner::~MessageBanner()
{
    stopTimer();
}

// A new message restarts the full five seconds. An empty one hides the banner at once.
void MessageBanner::show (const juce::String& newMessage)
{
    message = newMessage;
    setVisible (message.isNotEmpty());
    repaint();

    if (message.isNotEmpty())
        startTimer (shownForMs);
}

void MessageBanner::paint (juce::Graphics& g)
{
    // Opaque, so that the display under it does not show through the words.
    const auto area = getLocalBounds().toFloat().reduced (0.0f, 3.0f);
    g.setColour (Palette::gray5);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (Palette::gray28);
    g.setFont (FenwaterLookAndFeel::fontFor (*this, 13.0f));
    g.drawFittedText (message, area.reduced (10.0f, 3.0f).toNearestInt(), juce::Justification::centred, 3);
}

void MessageBanner::timerCallback()
{
    stopTimer();
    setVisible (false);
}

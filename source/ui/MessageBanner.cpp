/*
 * Shows a message and starts a timer that hides it again; an empty message hides the banner at
 * once.
 */
#include "ui/MessageBanner.h"

#include "JuceCompat.h"
#include "ui/Palette.h"

MessageBanner::MessageBanner()
{
    // Lets clicks through to the widgets underneath while the banner covers them.
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

MessageBanner::~MessageBanner()
{
    stopTimer();
}

void MessageBanner::show (const juce::String& newMessage)
{
    message = newMessage;
    setVisible (message.isNotEmpty());
    repaint();

    // Starting a running timer again restarts its count, so a second message gets its full time.
    if (message.isNotEmpty())
        startTimer (shownForMs);
}

void MessageBanner::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (6.0f);
    g.setColour (Palette::gray4.withAlpha (0.92f));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (Palette::gray28);
    g.setFont (compat::font (juce::jmax (11.0f, area.getHeight() * 0.3f)));
    g.drawFittedText (message, area.reduced (10.0f, 4.0f).toNearestInt(), juce::Justification::centred, 3);
}

void MessageBanner::timerCallback()
{
    stopTimer();
    setVisible (false);
}

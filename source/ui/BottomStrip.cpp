#include "ui/BottomStrip.h"

BottomStrip::BottomStrip()
{
    // Only the buttons take clicks; between them they go through to the panel below.
    setInterceptsMouseClicks (false, true);
}

BottomStrip::~BottomStrip() = default;

juce::Rectangle<int> BottomStrip::boundsOfPlace (std::size_t place) noexcept
{
    constexpr auto step = SmallStatusLightButton::shape.width + 8;
    return { 25 + step * static_cast<int> (place), 11, SmallStatusLightButton::shape.width,
             SmallStatusLightButton::shape.height };
}

SmallStatusLightButton& BottomStrip::addButton (std::size_t place)
{
    auto& button = buttons[place];
    button = std::make_unique<SmallStatusLightButton>();
    button->setButtonText (places[place].caption);
    // The operations are momentary; the window decides what a press means.
    button->setClickingTogglesState (false);
    button->setBounds (boundsOfPlace (place));
    addAndMakeVisible (*button);
    return *button;
}

void BottomStrip::resized()
{
    for (std::size_t place = 0; place < buttons.size(); ++place)
        if (buttons[place] != nullptr)
            buttons[place]->setBounds (boundsOfPlace (place));
}

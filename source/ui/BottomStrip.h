#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/SmallStatusLightButton.h"

#include <array>
#include <memory>

/** The window's bottom strip, below the control row (y 415 to 480 of the canvas): a row of
    places for the small operation buttons of the operations that came after the panel's eight.
    Each place belongs to one parameter by its ID; a place gets its button only where the
    processor has that parameter, so the row shows exactly the operations there are, each in
    its own place, and nothing moves when another arrives. */
class BottomStrip final : public juce::Component
{
public:
    static constexpr int height = 65;

    struct Place
    {
        const char* caption;
        const char* parameterID;
        // What the button shows under its caption for each of a choice's items, or nothing.
        std::array<const char*, 4> choiceTexts;
    };

    // Left to right. The bodies are 65 pixels wide, 8 apart, lined up with the panel's buttons
    // from x 25 to 455; each is 44 high, from y 11 of the strip (426 of the canvas).
    static constexpr std::array<Place, 6> places{ {
        { "REV", "reverse", {} },
        { "SPEED", "speed", { "\xc2\xbd\xc3\x97", "1\xc3\x97", "2\xc3\x97" } }, // ½×, 1×, 2×
        { "REPL", "replace", {} },
        { "SUBST", "substitute", {} },
        { "INS", "insert", {} },
        { "CAPT", "capture", {} },
    } };

    static juce::Rectangle<int> boundsOfPlace (std::size_t place) noexcept;

    BottomStrip();
    ~BottomStrip() override;

    /** Puts a button in the place, captioned as the place says, and returns it. */
    SmallStatusLightButton& addButton (std::size_t place);

    /** The place's button, or null where there is none. */
    SmallStatusLightButton* buttonAt (std::size_t place) const noexcept { return buttons[place].get(); }

    void resized() override;

private:
    std::array<std::unique_ptr<SmallStatusLightButton>, places.size()> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomStrip)
};

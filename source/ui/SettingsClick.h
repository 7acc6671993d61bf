#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/** A click that opens the window's settings menu: the right button, or the left one with ctrl
    held (as on a one-button mouse). */
inline bool isSettingsClick (const juce::MouseEvent& e) noexcept
{
    return e.mods.isPopupMenu() || (e.mods.isCtrlDown() && e.mods.isLeftButtonDown());
}

/** A widget that leaves settings clicks alone: JUCE's buttons and sliders react to every mouse
    button, and a click that opens the menu must press, turn or advance nothing.

    A click does not take the keyboard focus either: a button that gains the focus while any
    mouse button is down over it goes down (JUCE's Button::focusGained), and a performer's keys
    belong to the host. */
template <typename Widget>
class IgnoringSettingsClicks : public Widget
{
public:
    IgnoringSettingsClicks() { this->setMouseClickGrabsKeyboardFocus (false); }

    void mouseDown (const juce::MouseEvent& e) override
    {
        settingsGesture = isSettingsClick (e);

        if (!settingsGesture)
            Widget::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (!settingsGesture)
            Widget::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (!std::exchange (settingsGesture, false))
            Widget::mouseUp (e);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (!isSettingsClick (e))
            Widget::mouseDoubleClick (e);
    }

private:
    // The whole gesture from a settings press to its release belongs to the menu.
    bool settingsGesture = false;
};

#pragma once

#include "UiTestSupport.h"
#include "ui/FenwaterLookAndFeel.h"

namespace uitest
{
// A status-light button of either size under the window's look-and-feel, painted at a light.
template <typename Button>
struct LitButton
{
    LitButton (int width, int height, const juce::String& text)
    {
        button.setLookAndFeel (&lookAndFeel);
        button.setButtonText (text);
        button.setBounds (0, 0, width, height);
        button.setVisible (true);
    }

    ~LitButton() { button.setLookAndFeel (nullptr); }

    juce::Image paint (float light, bool down = false)
    {
        button.statusLight = light;
        button.setState (down ? juce::Button::buttonDown : juce::Button::buttonNormal);
        return render (button);
    }

    FenwaterLookAndFeel lookAndFeel;
    Button button;
};
} // namespace uitest

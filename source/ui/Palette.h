#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's thirty opaque greys, black to white, and one colour: what is being recorded. The
// steps are wider at the ends than in the middle, where most of the window's drawing sits.
// Inline variables give one object per name for the whole program.
namespace Palette
{
inline const juce::Colour gray1 = juce::Colour::fromString ("#ff000000");
inline const juce::Colour gray2 = juce::Colour::fromString ("#ff101010");
inline const juce::Colour gray3 = juce::Colour::fromString ("#ff1b1b1b");
inline const juce::Colour gray4 = juce::Colour::fromString ("#ff242424");
inline const juce::Colour gray5 = juce::Colour::fromString ("#ff2c2c2c");
inline const juce::Colour gray6 = juce::Colour::fromString ("#ff333333");
inline const juce::Colour gray7 = juce::Colour::fromString ("#ff3a3a3a");
inline const juce::Colour gray8 = juce::Colour::fromString ("#ff414141");
inline const juce::Colour gray9 = juce::Colour::fromString ("#ff484848");
inline const juce::Colour gray10 = juce::Colour::fromString ("#ff4f4f4f");
inline const juce::Colour gray11 = juce::Colour::fromString ("#ff565656");
inline const juce::Colour gray12 = juce::Colour::fromString ("#ff5d5d5d");
inline const juce::Colour gray13 = juce::Colour::fromString ("#ff646464");
inline const juce::Colour gray14 = juce::Colour::fromString ("#ff6b6b6b");
inline const juce::Colour gray15 = juce::Colour::fromString ("#ff727272");
inline const juce::Colour gray16 = juce::Colour::fromString ("#ff797979");
inline const juce::Colour gray17 = juce::Colour::fromString ("#ff818181");
inline const juce::Colour gray18 = juce::Colour::fromString ("#ff898989");
inline const juce::Colour gray19 = juce::Colour::fromString ("#ff919191");
inline const juce::Colour gray20 = juce::Colour::fromString ("#ff999999");
inline const juce::Colour gray21 = juce::Colour::fromString ("#ffa2a2a2");
inline const juce::Colour gray22 = juce::Colour::fromString ("#ffababab");
inline const juce::Colour gray23 = juce::Colour::fromString ("#ffb4b4b4");
inline const juce::Colour gray24 = juce::Colour::fromString ("#ffbebebe");
inline const juce::Colour gray25 = juce::Colour::fromString ("#ffc8c8c8");
inline const juce::Colour gray26 = juce::Colour::fromString ("#ffd2d2d2");
inline const juce::Colour gray27 = juce::Colour::fromString ("#ffdddddd");
inline const juce::Colour gray28 = juce::Colour::fromString ("#ffe8e8e8");
inline const juce::Colour gray29 = juce::Colour::fromString ("#fff3f3f3");
inline const juce::Colour gray30 = juce::Colour::fromString ("#ffffffff");

// The only colour beyond the greys: the loop display's bar while the loop is being written.
inline const juce::Colour recording = juce::Colour::fromString ("#ffd2453c");
} // namespace Palette

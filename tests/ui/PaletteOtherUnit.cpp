/*
 * Gives the address of gray23 as this translation unit sees it.
 */
#include "ui/Palette.h"

const juce::Colour* paletteGray23SeenElsewhere()
{
    return &Palette::gray23;
}

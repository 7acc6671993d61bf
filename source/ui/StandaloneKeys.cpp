/*
 * Turns key events into down and up calls on the window's controls, with held remembering which
 * keys are down. keyPressed only puts controls down; they come up through keyStateChanged, which
 * asks about each held key because the event names none, or through releaseAll.
 */
#include "ui/StandaloneKeys.h"

bool StandaloneKeys::keyPressed (const juce::KeyPress& key)
{
    // Shortcuts with ctrl, alt or command are the application's.
    const auto mods = key.getModifiers();

    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    // An 'O' is folded to the table's 'o'; codes from 256 up are compared unchanged.
    const auto code = key.getKeyCode() < 256 ? static_cast<int> (juce::CharacterFunctions::toLowerCase (
                                                   static_cast<juce::juce_wchar> (key.getKeyCode())))
                                             : key.getKeyCode();

    for (std::size_t b = 0; b < bindings.size(); ++b)
    {
        if (bindings[b].keyCode != code || controls[b] == nullptr)
            continue;

        // The keyboard repeats a held key: only the first press counts.
        if (!std::exchange (held[b], true))
            controls[b]->set (true);

        return true;
    }

    return false;
}

bool StandaloneKeys::keyStateChanged()
{
    auto any = false;

    for (std::size_t b = 0; b < bindings.size(); ++b)
    {
        if (!held[b] || isKeyDown (bindings[b].keyCode))
            continue;

        held[b] = false;
        // No null check: held is set only for a binding that has a control.
        controls[b]->set (false);
        any = true;
    }

    return any;
}

void StandaloneKeys::releaseAll()
{
    for (std::size_t b = 0; b < bindings.size(); ++b)
        if (std::exchange (held[b], false))
            controls[b]->set (false);
}

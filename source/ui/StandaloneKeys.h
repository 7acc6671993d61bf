#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/WindowControl.h"

#include <array>
#include <functional>

/** The Standalone's keys: one key per operation, each acting as a press of its button (held
    while the key is held, so Hold mode works from the keyboard too). They reach the window only
    while it has the keyboard focus; in a host the keys stay the host's. A key whose operation
    the processor does not have does nothing. */
class StandaloneKeys final : public juce::KeyListener
{
public:
    struct Binding
    {
        int keyCode; // lower case for a letter, as JUCE reports it without shift
        const char* keyName;
        const char* parameterID;
    };

    static constexpr std::size_t numBindings = 14;

    // JUCE's codes of keys that are no character are known only at run time.
    static inline const std::array<Binding, numBindings> bindings{ {
        { ' ', "Space", "record" },
        { 'o', "O", "overdub" },
        { 'm', "M", "multiply" },
        { 't', "T", "retrig" },
        { 'u', "U", "undo" },
        { 'r', "R", "redo" },
        { 'x', "X", "mute" },
        { juce::KeyPress::backspaceKey, "Backspace", "reset" },
        // The operations that came after the first eight, each active once it exists.
        { 'v', "V", "reverse" },
        { 's', "S", "speed" },
        { 'p', "P", "replace" },
        { 'b', "B", "substitute" },
        { 'i', "I", "insert" },
        { 'c', "C", "capture" },
    } };

    /** The control the binding's key drives, or null: the window's, which outlive the keys. */
    void bind (std::size_t binding, WindowControl* control) noexcept { controls[binding] = control; }

    /** A key went down (or repeats): true when it is one of these. */
    bool keyPressed (const juce::KeyPress& key);

    /** Some key went up or down: releases every held key that is no longer down. */
    bool keyStateChanged();

    // As the listener of the window the keys come to.
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return keyPressed (key); }
    bool keyStateChanged (bool, juce::Component*) override { return keyStateChanged(); }

    /** The window lost the focus: every held key is let go. */
    void releaseAll();

    /** Whether a key is down now; the keyboard's own state unless a test replaces it. */
    std::function<bool (int keyCode)> isKeyDown = [] (int keyCode)
    { return juce::KeyPress::isKeyCurrentlyDown (keyCode); };

private:
    std::array<WindowControl*, numBindings> controls{};
    std::array<bool, numBindings> held{};
};

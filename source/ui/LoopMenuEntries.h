#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "ui/SettingsMenu.h"
#include "ui/WindowLink.h"

/** The settings menu's entries for keeping the loop: "Keep loop with project" (Off, "Loop",
    "Loop and undo history"), "Export loop as WAV…" and "Import WAV as loop…". The file choosers
    open without blocking, in a folder that is there; what goes wrong, and where an export went,
    is told through showMessage. */
class LoopMenuEntries final
{
public:
    LoopMenuEntries (WindowLink& processor, std::function<void (const juce::String&)> showMessage);

    /** Adds the entries to the window's settings menu. */
    void addTo (SettingsMenu& menu);

    /** Where the choosers start: the user's music folder, or the home folder without one. */
    static juce::File startingFolder();

    /** Exports the loop into the file (as .wav): the message for the window, where it went or why
        it did not. */
    juce::String exportTo (const juce::File& file);

    static constexpr const char* keepLoopTitle = "Keep loop with project";
    static constexpr const char* exportTitle = "Export loop as WAV\u2026";
    static constexpr const char* importTitle = "Import WAV as loop\u2026";

private:
    void chooseExportFile();
    void chooseImportFile();
    // Opens a WAV file chooser; `act` gets the file chosen and returns what to tell (nothing, or
    // what went wrong, or where an export went).
    void chooseFile (const juce::String& title, const juce::File& initial, int flags,
                     std::function<juce::String (const juce::File&)> act);

    WindowLink& processor;
    std::function<void (const juce::String&)> showMessage;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopMenuEntries)
};

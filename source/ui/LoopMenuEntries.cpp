/*
 * Fills the settings menu with the entries that keep, export and import the loop, and carries out
 * what they choose. An export or import goes from its menu action through chooseFile, which opens
 * the chooser and returns at once; the chosen file later reaches the given function, and any text
 * that returns goes to showMessage. The loop itself is handled by the processor.
 */
#include "ui/LoopMenuEntries.h"

#include "Parameters.h"

LoopMenuEntries::LoopMenuEntries (WindowLink& p, std::function<void (const juce::String&)> show)
    : processor (p), showMessage (std::move (show))
{
}

// The menu keeps these functions, and they hold `this`, so this object must live as long as they
// can be called. The item's index is cast straight to KeepLoop and back, so reordering the items
// changes what each one sets.
void LoopMenuEntries::addTo (SettingsMenu& menu)
{
    // In the order of quillmoor::KeepLoop.
    menu.addSettingChoice (
        juce::String::fromUTF8 (keepLoopTitle), { "Off", "Loop", "Loop and undo history" },
        [this] { return static_cast<int> (processor.getKeepLoop()); },
        [this] (int choice) { processor.setKeepLoop (static_cast<quillmoor::KeepLoop> (choice)); });
    menu.addAction (juce::String::fromUTF8 (exportTitle), [this] { chooseExportFile(); });
    menu.addAction (juce::String::fromUTF8 (importTitle), [this] { chooseImportFile(); });
}

juce::File LoopMenuEntries::startingFolder()
{
    // Not every home has a music folder: a chooser started in one that is not there shows nothing
    // of use, and a save there fails.
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::String LoopMenuEntries::exportTo (const juce::File& file)
{
    // Any other extension is replaced: "take.aif" becomes "take.wav", and the message names that
    // file.
    const auto wav = file.withFileExtension ("wav");
    const auto error = processor.exportLoop (wav);

    if (error.isNotEmpty())
        return error;

    // The file holds the loop as it is kept, which plays forwards, whichever way it plays here.
    const auto* reverse =
        processor.parameterState().getRawParameterValue (quillmoor::idOf (quillmoor::Parameter::reverse));
    const auto backwards = reverse != nullptr && reverse->load() >= 0.5f;
    return "The loop is in " + wav.getFullPathName() + "." +
           (backwards ? " It is written as it is kept, forwards, not as it plays now." : "");
}

void LoopMenuEntries::chooseExportFile()
{
    chooseFile ("Export the loop as a WAV file", startingFolder().getChildFile ("Quillmoor loop.wav"),
                juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                    juce::FileBrowserComponent::warnAboutOverwriting,
                [this] (const juce::File& file) { return exportTo (file); });
}

void LoopMenuEntries::chooseImportFile()
{
    chooseFile ("Import a WAV file as a loop", startingFolder(),
                juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                [this] (const juce::File& file) { return processor.importLoop (file); });
}

void LoopMenuEntries::chooseFile (const juce::String& title, const juce::File& initial, int flags,
                                  std::function<juce::String (const juce::File&)> act)
{
    // The chooser is a member because launchAsync returns before the user has chosen; a local one
    // would be destroyed while still open. Opening another replaces the one before.
    chooser = std::make_unique<juce::FileChooser> (title, initial, "*.wav");
    chooser->launchAsync (flags,
                          [this, act = std::move (act)] (const juce::FileChooser& chosen)
                          {
                              // A cancelled chooser gives no file.
                              if (const auto file = chosen.getResult(); file != juce::File())
                                  if (const auto message = act (file); message.isNotEmpty())
                                      showMessage (message);
                          });
}

#include "ui/LoopMenuEntries.h"

LoopMenuEntries::LoopMenuEntries (WindowLink& p, std::function<void (const juce::String&)> show)
    : processor (p), showMessage (std::move (show))
{
}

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

void LoopMenuEntries::chooseExportFile()
{
    chooseFile (
        "Export the loop as a WAV file",
        juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Quillmoor loop.wav"),
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::warnAboutOverwriting,
        [this] (const juce::File& file) { return processor.exportLoop (file.withFileExtension ("wav")); });
}

void LoopMenuEntries::chooseImportFile()
{
    chooseFile ("Import a WAV file as a loop",
                juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                [this] (const juce::File& file) { return processor.importLoop (file); });
}

void LoopMenuEntries::chooseFile (const juce::String& title, const juce::File& initial, int flags,
                                  std::function<juce::String (const juce::File&)> act)
{
    chooser = std::make_unique<juce::FileChooser> (title, initial, "*.wav");
    chooser->launchAsync (flags,
                          [this, act = std::move (act)] (const juce::FileChooser& chosen)
                          {
                              // A cancelled chooser gives no file.
                              if (const auto file = chosen.getResult(); file != juce::File())
                                  if (const auto error = act (file); error.isNotEmpty())
                                      showMessage (error);
                          });
}

#include "ui/LoopMenuEntries.h"

LoopMenuEntries::LoopMenuEntries (LooperAudioProcessor& p, std::function<void (const juce::String&)> show)
    : processor (p), showMessage (std::move (show))
{
}

void LoopMenuEntries::addTo (SettingsMenu& menu)
{
    // In the order of LooperAudioProcessor::KeepLoop.
    menu.addSettingChoice (
        juce::String::fromUTF8 (keepLoopTitle), { "Off", "Loop", "Loop and undo history" },
        [this] { return static_cast<int> (processor.getKeepLoop()); },
        [this] (int choice)
        { processor.setKeepLoop (static_cast<LooperAudioProcessor::KeepLoop> (choice)); });
    menu.addAction (juce::String::fromUTF8 (exportTitle), [this] { chooseExportFile(); });
    menu.addAction (juce::String::fromUTF8 (importTitle), [this] { chooseImportFile(); });
}

void LoopMenuEntries::chooseExportFile()
{
    chooser = std::make_unique<juce::FileChooser> (
        "Export the loop as a WAV file",
        juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Quillmoor loop.wav"),
        "*.wav");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                              juce::FileBrowserComponent::warnAboutOverwriting,
                          [this] (const juce::FileChooser& chosen)
                          {
                              const auto file = chosen.getResult();

                              if (file != juce::File())
                                  if (const auto error =
                                          processor.exportLoop (file.withFileExtension ("wav"));
                                      error.isNotEmpty())
                                      showMessage (error);
                          });
}

void LoopMenuEntries::chooseImportFile()
{
    chooser = std::make_unique<juce::FileChooser> (
        "Import a WAV file as a loop", juce::File::getSpecialLocation (juce::File::userMusicDirectory),
        "*.wav");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this] (const juce::FileChooser& chosen)
                          {
                              const auto file = chosen.getResult();

                              if (file != juce::File())
                                  if (const auto error = processor.importLoop (file); error.isNotEmpty())
                                      showMessage (error);
                          });
}

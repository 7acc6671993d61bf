#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"
#include "ui/ButtonGesture.h"
#include "ui/FenwaterLookAndFeel.h"
#include "ui/MainPanelComponent.h"
#include "ui/SettingsMenu.h"

// The plug-in's window: the main panel on its fixed 480 x 480 canvas, scaled to a square window
// whose size the processor remembers. Buttons drive the operation parameters; the status lights
// follow the processor's meters at every vertical blank.
class LooperAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit LooperAudioProcessorEditor (LooperAudioProcessor& p);
    ~LooperAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One frame of the status lights: each meter's level is taken (and cleared) exactly once.
    // The vertical blank calls it; public so that it can be driven without a display.
    void refreshStatusLights();

    // The settings menu as it would open now.
    juce::PopupMenu buildSettingsMenu() const { return settingsMenu.build(); }

    // Opens the settings menu at the mouse, without blocking; tests that have no display
    // replace it to see what would open.
    std::function<void (juce::PopupMenu)> openSettingsMenu;

    // Gets the mouse events of the whole window after the component under the mouse has, as
    // JUCE delivers them; public so that tests without a display can deliver them too.
    juce::MouseListener& getSettingsClickListener() noexcept { return settingsClickListener; }

private:
    // Sees the mouse on every component of the window, controls included, and opens the menu;
    // the controls themselves ignore such clicks (IgnoringSettingsClicks).
    class SettingsClickListener final : public juce::MouseListener
    {
    public:
        explicit SettingsClickListener (LooperAudioProcessorEditor& editorToServe) : editor (editorToServe) {}

        void mouseDown (const juce::MouseEvent& e) override
        {
            if (isSettingsClick (e) && editor.openSettingsMenu)
                editor.openSettingsMenu (editor.buildSettingsMenu());
        }

    private:
        LooperAudioProcessorEditor& editor;
    };

    void setOperationParameter (size_t operation, const TextButtonWithStatusLight& button);
    void flipMuteParameter (const TextButtonWithStatusLight& button);

    LooperAudioProcessor& processorRef;
    juce::ComponentBoundsConstrainer boundsConstrainer;
    FenwaterLookAndFeel editorLookAndFeel;
    juce::VBlankAttachment vBlankAttachment;
    // What the host is told of each operation button, in operation order; they outlive the
    // buttons.
    std::array<ButtonGesture, quillmoor::numOperations> buttonGestures;
    MainPanelComponent mainPanel;
    SettingsMenu settingsMenu;
    SettingsClickListener settingsClickListener{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperAudioProcessorEditor)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Operations.h"
#include "ui/ButtonGesture.h"
#include "ui/FenwaterLookAndFeel.h"
#include "ui/LoopMenuEntries.h"
#include "ui/MainPanelComponent.h"
#include "ui/MessageBanner.h"
#include "ui/SettingsMenu.h"
#include "ui/WindowLink.h"

// The plug-in's window: the main panel on its fixed 480 x 480 canvas, scaled to a square window
// whose size the processor remembers. Buttons drive the operation parameters; the status lights
// follow the processor's meters at every vertical blank. It reaches the processor only through
// WindowLink.
class LooperAudioProcessorEditor final : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget
{
public:
    explicit LooperAudioProcessorEditor (WindowLink& link);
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

    // A WAV file dropped on the window comes in as a new layer; what goes wrong is shown.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // A line over the bottom of the window for what went wrong with the loop's files.
    MessageBanner messageBanner;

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

    WindowLink& processorLink;
    juce::ComponentBoundsConstrainer boundsConstrainer;
    FenwaterLookAndFeel editorLookAndFeel;
    juce::VBlankAttachment vBlankAttachment;
    // What the host is told of each operation button, in operation order; they outlive the
    // buttons.
    std::array<ButtonGesture, quillmoor::numOperations> buttonGestures;
    MainPanelComponent mainPanel;
    SettingsMenu settingsMenu;
    LoopMenuEntries loopMenuEntries;
    SettingsClickListener settingsClickListener{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperAudioProcessorEditor)
};

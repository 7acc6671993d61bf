#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/BottomStrip.h"
#include "ui/FenwaterLookAndFeel.h"
#include "ui/LoopMenuEntries.h"
#include "ui/MainPanelComponent.h"
#include "ui/SettingsMenu.h"
#include "ui/StandaloneKeys.h"
#include "ui/TopStrip.h"
#include "ui/WindowControl.h"
#include "ui/WindowLink.h"

#include <memory>
#include <vector>

// The plug-in's window: the main panel on its fixed 480 x 480 canvas, with the loop display in
// the strip above its buttons and the later operations' buttons in the strip below its control
// row, all scaled to a square window whose size the processor remembers. Buttons (and the
// Standalone's keys) drive the operation parameters; at every vertical blank the status lights
// follow the processor's meters and the display its snapshot of the loop. It reaches the
// processor only through WindowLink.
class LooperAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                         public juce::FileDragAndDropTarget,
                                         public juce::FocusChangeListener
{
public:
    explicit LooperAudioProcessorEditor (WindowLink& link);
    ~LooperAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One frame of the status lights: each meter's level is taken (and cleared) exactly once.
    // The vertical blank calls it; public so that it can be driven without a display.
    void refreshStatusLights();

    // One frame of the top strip: the loop's latest snapshot, and the value of a knob in use.
    // The vertical blank calls it after the lights.
    void refreshDisplay();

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

    // The Standalone's keys, while its window has the focus (nothing in a host): they reach the
    // editor, or the window's own component when the focus is elsewhere in it (its options
    // button), and are let go when the focus leaves the window.
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void parentHierarchyChanged() override;
    void globalFocusChanged (juce::Component* focused) override;
    StandaloneKeys& getStandaloneKeys() noexcept { return standaloneKeys; }

    TopStrip& getTopStrip() noexcept { return topStrip; }
    BottomStrip& getBottomStrip() noexcept { return bottomStrip; }

    // A line over the loop display for what went wrong with the loop's files.
    MessageBanner& getMessageBanner() noexcept { return topStrip.messageBanner; }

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

    // A button of the window and what it drives; `texts` are a choice's short names, or null.
    struct ButtonControl
    {
        std::unique_ptr<WindowControl> control;
        StatusLightButton* button = nullptr;
        const std::array<const char*, 4>* texts = nullptr;
    };

    void addButtonControl (std::unique_ptr<WindowControl> control, StatusLightButton& button,
                           const std::array<const char*, 4>* texts);
    juce::String captionOf (std::size_t operation) const;
    juce::String knobReadout() const;
    bool inStandalone() const noexcept;

    WindowLink& processorLink;
    juce::ComponentBoundsConstrainer boundsConstrainer;
    FenwaterLookAndFeel editorLookAndFeel;
    juce::VBlankAttachment vBlankAttachment;
    // What each button drives, the panel's and the strip's; they outlive the buttons.
    std::vector<ButtonControl> controls;
    MainPanelComponent mainPanel;
    BottomStrip bottomStrip;
    TopStrip topStrip;
    SettingsMenu settingsMenu;
    LoopMenuEntries loopMenuEntries;
    StandaloneKeys standaloneKeys;
    // The Standalone's window, which hears the keys when the focus is not in the editor.
    juce::Component::SafePointer<juce::Component> keysWindow;
    SettingsClickListener settingsClickListener{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperAudioProcessorEditor)
};

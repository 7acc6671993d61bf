#include "PluginEditor.h"

#include "Parameters.h"
#include "state/WindowSize.h"
#include "ui/MidiMenu.h"
#include "ui/Palette.h"
#include "ui/TimingMenu.h"

namespace
{
using quillmoor::idOf;
using quillmoor::indexOf;
using quillmoor::Parameter;

constexpr int canvasSize = 480;

template <size_t... operation>
std::array<ButtonGesture, sizeof...(operation)> makeButtonGestures (juce::AudioProcessorValueTreeState& state,
                                                                    std::index_sequence<operation...>)
{
    return { ButtonGesture (state.getParameter (idOf (quillmoor::operationTable[operation].parameter)))... };
}

constexpr float waitingLight = 0.5f;
} // namespace

LooperAudioProcessorEditor::LooperAudioProcessorEditor (WindowLink& link)
    : juce::AudioProcessorEditor (link.audioProcessor()), processorLink (link),
      vBlankAttachment (this, [this] { refreshStatusLights(); }),
      buttonGestures (
          makeButtonGestures (link.parameterState(), std::make_index_sequence<quillmoor::numOperations>())),
      mainPanel (link.parameterState()), settingsMenu (link.parameterState()),
      loopMenuEntries (link, [this] (const juce::String& m) { messageBanner.show (m); })
{
    // The settings that have no control on the panel, one line each.
    settingsMenu.addChoice ("Quantize", idOf (Parameter::quantize));
    TimingMenu::addTo (settingsMenu, link);
    loopMenuEntries.addTo (settingsMenu);
    settingsMenu.addEntries ([&midi = link.getMidiSettings()] (juce::PopupMenu& menu)
                             { MidiMenu::addTo (menu, midi); });

    // The menu closes with the window: JUCE dismisses a menu whose target component is gone.
    openSettingsMenu = [this] (juce::PopupMenu menu)
    { menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition()); };

    setLookAndFeel (&editorLookAndFeel);
    setResizable (true, false);

    // The stored size goes in before the constrainer, so it is applied as it was saved.
    const auto stored = processorLink.getEditorSize();
    setSize (stored.width, stored.height);

    boundsConstrainer.setFixedAspectRatio (1.0);
    boundsConstrainer.setSizeLimits (WindowSize::usableMinimum, WindowSize::usableMinimum,
                                     WindowSize::maximum, WindowSize::maximum);
    setConstrainer (&boundsConstrainer);

    addAndMakeVisible (mainPanel);
    addChildComponent (messageBanner);
    addMouseListener (&settingsClickListener, true);

    // onStateChange rather than onClick: the parameters follow the button while it is held.
    const auto buttons = mainPanel.operationButtons();

    for (size_t op = 0; op < buttons.size(); ++op)
    {
        auto* b = buttons[op];

        if (b == nullptr)
            continue;

        if (op == quillmoor::operationOf (Parameter::mute))
            b->onStateChange = [this, b] { flipMuteParameter (*b); };
        else
            b->onStateChange = [this, b, op] { setOperationParameter (op, *b); };
    }
}

LooperAudioProcessorEditor::~LooperAudioProcessorEditor()
{
    // First, so that no component still refers to the look-and-feel while it is destroyed.
    setLookAndFeel (nullptr);
    removeMouseListener (&settingsClickListener);
}

void LooperAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::gray2);
}

void LooperAudioProcessorEditor::resized()
{
    // A host may size the window to nothing or beyond any display: that is no size to reopen at.
    if (WindowSize::isPossible (getWidth()) && WindowSize::isPossible (getHeight()))
        processorLink.setEditorSize ({ getWidth(), getHeight() });

    const auto scale = juce::jmin (static_cast<float> (getWidth()) / static_cast<float> (canvasSize),
                                   static_cast<float> (getHeight()) / static_cast<float> (canvasSize));

    // A scale of 0 has no inverse, and the framework needs one; an empty window shows nothing
    // whatever the panel's scale.
    if (scale > 0.0f)
        mainPanel.setTransform (juce::AffineTransform::scale (scale));

    mainPanel.setBounds (0, 0, canvasSize, canvasSize);
    messageBanner.setBounds (getLocalBounds().removeFromBottom (juce::jmax (48, getHeight() / 6)));
}

bool LooperAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1;
}

void LooperAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.size() != 1)
        return;

    if (const auto error = processorLink.importLoop (juce::File (files[0])); error.isNotEmpty())
        messageBanner.show (error);
}

void LooperAudioProcessorEditor::refreshStatusLights()
{
    const auto loopPulse = static_cast<float> (0.35 * processorLink.takeLoopPulse());
    const auto buttons = mainPanel.operationButtons();

    for (size_t i = 0; i < std::size (buttons); ++i)
    {
        const auto level = processorLink.takeOperationLevel (i) + loopPulse;

        if (buttons[i] == nullptr)
            continue;

        // A press waiting for the song's next beat or bar holds its light steady until it fires.
        buttons[i]->statusLight = processorLink.pressWaits (i) ? waitingLight : level;
        buttons[i]->repaint();
    }
}

void LooperAudioProcessorEditor::setOperationParameter (size_t operation,
                                                        const TextButtonWithStatusLight& button)
{
    auto& gesture = buttonGestures[operation];

    if (!gesture.hasParameter())
        return;

    // The hand-off first: once the audio thread sees the parameter at 1, it sees the press too.
    const auto down = button.isHeldDown();
    processorLink.pressFromWindow (operation, down);
    gesture.follow (down);
}

void LooperAudioProcessorEditor::flipMuteParameter (const TextButtonWithStatusLight& button)
{
    // A quick click's flash would flip it back.
    if (!button.isHeldDown())
        return;

    // The flip turns over the mute being heard, a mute note's that the parameter has not taken yet
    // too, and passes it on inside the gesture.
    buttonGestures[quillmoor::operationOf (Parameter::mute)].complete ([this] (juce::RangedAudioParameter&)
                                                                       { processorLink.flipMute(); });
}

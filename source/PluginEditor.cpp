#include "PluginEditor.h"

#include "Parameters.h"
#include "state/WindowSize.h"
#include "ui/MidiMenu.h"
#include "ui/Palette.h"
#include "ui/TimingMenu.h"

namespace
{
using quillmoor::idOf;
using quillmoor::Parameter;

constexpr int canvasSize = 480;
constexpr float waitingLight = 0.5f;
} // namespace

LooperAudioProcessorEditor::LooperAudioProcessorEditor (WindowLink& link)
    : juce::AudioProcessorEditor (link.audioProcessor()), processorLink (link),
      vBlankAttachment (this,
                        [this]
                        {
                            refreshStatusLights();
                            refreshDisplay();
                        }),
      mainPanel (link.parameterState()), settingsMenu (link.parameterState()),
      loopMenuEntries (link, [this] (const juce::String& m) { getMessageBanner().show (m); })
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
    addAndMakeVisible (bottomStrip);
    addAndMakeVisible (topStrip);
    addMouseListener (&settingsClickListener, true);

    // The panel's eight, each driving its operation; then a button in the bottom strip for each
    // place whose parameter the processor has.
    const auto panelButtons = mainPanel.operationButtons();
    controls.reserve (panelButtons.size() + BottomStrip::places.size());

    for (std::size_t op = 0; op < panelButtons.size(); ++op)
        if (panelButtons[op] != nullptr)
            if (auto control =
                    WindowControl::forParameter (link, idOf (quillmoor::operationTable[op].parameter)))
                addButtonControl (std::move (control), *panelButtons[op], nullptr);

    for (std::size_t place = 0; place < BottomStrip::places.size(); ++place)
        if (auto control = WindowControl::forParameter (link, BottomStrip::places[place].parameterID))
            addButtonControl (std::move (control), bottomStrip.addButton (place),
                              &BottomStrip::places[place].choiceTexts);

    // In the Standalone the window is the performer's whole instrument: its keys are the
    // operations'. A host's window leaves every key to the host.
    if (inStandalone())
    {
        setWantsKeyboardFocus (true);
        juce::Desktop::getInstance().addFocusChangeListener (this);

        for (std::size_t b = 0; b < StandaloneKeys::bindings.size(); ++b)
            for (auto& c : controls)
                if (c.control->parameter().getParameterID() == StandaloneKeys::bindings[b].parameterID)
                    standaloneKeys.bind (b, c.control.get());
    }
}

LooperAudioProcessorEditor::~LooperAudioProcessorEditor()
{
    // First, so that no component still refers to the look-and-feel while it is destroyed.
    setLookAndFeel (nullptr);
    removeMouseListener (&settingsClickListener);
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (auto* window = keysWindow.getComponent())
        window->removeKeyListener (&standaloneKeys);
}

void LooperAudioProcessorEditor::addButtonControl (std::unique_ptr<WindowControl> control,
                                                   StatusLightButton& button,
                                                   const std::array<const char*, 4>* texts)
{
    // onStateChange rather than onClick: the parameters follow the button while it is held.
    button.onStateChange = [c = control.get(), &button] { c->set (button.isHeldDown()); };
    controls.push_back ({ std::move (control), &button, texts });
}

bool LooperAudioProcessorEditor::inStandalone() const noexcept
{
    return processorLink.audioProcessor().wrapperType == juce::AudioProcessor::wrapperType_Standalone;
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
    // whatever the panel's scale. The strips lie on the panel's canvas, scaled with it.
    if (scale > 0.0f)
        for (auto* layer :
             { static_cast<juce::Component*> (&mainPanel), static_cast<juce::Component*> (&topStrip),
               static_cast<juce::Component*> (&bottomStrip) })
            layer->setTransform (juce::AffineTransform::scale (scale));

    mainPanel.setBounds (0, 0, canvasSize, canvasSize);
    topStrip.setBounds (0, 0, canvasSize, TopStrip::height);
    bottomStrip.setBounds (0, canvasSize - BottomStrip::height, canvasSize, BottomStrip::height);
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
        getMessageBanner().show (error);
}

void LooperAudioProcessorEditor::refreshStatusLights()
{
    const auto loopPulse = static_cast<float> (0.35 * processorLink.takeLoopPulse());

    for (const auto& c : controls)
    {
        const auto op = c.control->operation();
        auto level = loopPulse;

        if (op)
        {
            // Taken even while the press waits, so that no old level shows once it fires. A press
            // waiting for the song's next beat or bar holds its light steady until it fires.
            level += processorLink.takeOperationLevel (*op);

            if (processorLink.pressWaits (*op))
                level = waitingLight;
        }
        // A choice that no meter follows is lit while it is off its default.
        else if (c.control->choiceIndex() != static_cast<int> (c.control->parameter().convertFrom0to1 (
                                                 c.control->parameter().getDefaultValue())))
            level += 1.0f;

        c.button->statusLight = level;
        c.button->repaint();

        if (c.texts != nullptr)
            if (auto* small = dynamic_cast<SmallStatusLightButton*> (c.button))
            {
                const auto index = static_cast<std::size_t> (c.control->choiceIndex());
                small->setValueText (index < c.texts->size() && (*c.texts)[index] != nullptr
                                         ? juce::String (juce::CharPointer_UTF8 ((*c.texts)[index]))
                                         : juce::String());
            }
    }
}

juce::String LooperAudioProcessorEditor::captionOf (std::size_t operation) const
{
    for (const auto& c : controls)
        if (c.control->operation() == operation)
            return c.button->getButtonText();

    return {};
}

juce::String LooperAudioProcessorEditor::knobReadout() const
{
    const std::pair<const Knob*, const juce::Label*> knobs[] = {
        { &mainPanel.feedbackKnob, &mainPanel.feedbackLabel },
        { &mainPanel.levelKnob, &mainPanel.levelLabel },
    };

    for (const auto& [knob, label] : knobs)
        if (knob->isBeingUsed())
            return LoopDescription::knobText (label->getText(), knob->getValue());

    return {};
}

void LooperAudioProcessorEditor::refreshDisplay()
{
    topStrip.show (
        processorLink.loopSnapshot(), [this] (std::size_t op) { return captionOf (op); }, knobReadout());
}

bool LooperAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    return inStandalone() && standaloneKeys.keyPressed (key);
}

bool LooperAudioProcessorEditor::keyStateChanged (bool)
{
    return inStandalone() && standaloneKeys.keyStateChanged();
}

void LooperAudioProcessorEditor::parentHierarchyChanged()
{
    if (!inStandalone())
        return;

    auto* top = getTopLevelComponent();
    top = top != this ? top : nullptr;

    if (top == keysWindow.getComponent())
        return;

    if (auto* old = keysWindow.getComponent())
        old->removeKeyListener (&standaloneKeys);

    keysWindow = top;

    if (top != nullptr)
        top->addKeyListener (&standaloneKeys);
}

void LooperAudioProcessorEditor::globalFocusChanged (juce::Component* focused)
{
    // A key let go while another window has the focus never comes back up here.
    if (focused == nullptr || focused->getTopLevelComponent() != getTopLevelComponent())
        standaloneKeys.releaseAll();
}

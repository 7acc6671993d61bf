#include "PluginEditor.h"

#include "Parameters.h"
#include "WindowSize.h"
#include "ui/Palette.h"

namespace
{
using quillmoor::idOf;
using quillmoor::Parameter;

constexpr int canvasSize = 480;
} // namespace

LooperAudioProcessorEditor::LooperAudioProcessorEditor (LooperAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p),
      vBlankAttachment (this, [this] { refreshStatusLights(); }), mainPanel (p.parameters)
{
    setLookAndFeel (&editorLookAndFeel);
    setResizable (true, false);

    // The stored size goes in before the constrainer, so it is applied as it was saved.
    setSize (processorRef.editorWidth.load(), processorRef.editorHeight.load());

    boundsConstrainer.setFixedAspectRatio (1.0);
    boundsConstrainer.setSizeLimits (WindowSize::usableMinimum, WindowSize::usableMinimum,
                                     WindowSize::maximum, WindowSize::maximum);
    setConstrainer (&boundsConstrainer);

    addAndMakeVisible (mainPanel);

    // onStateChange rather than onClick: the parameters follow the button while it is held.
    const std::pair<TextButtonWithStatusLight*, Parameter> momentary[] = {
        { &mainPanel.recordButton, Parameter::record },     { &mainPanel.overdubButton, Parameter::overdub },
        { &mainPanel.multiplyButton, Parameter::multiply }, { &mainPanel.retrigButton, Parameter::retrig },
        { &mainPanel.undoButton, Parameter::undo },         { &mainPanel.redoButton, Parameter::redo },
    };

    for (const auto& [button, parameter] : momentary)
    {
        auto* b = button;
        const juce::String id (idOf (parameter));
        b->onStateChange = [this, b, id] { setOperationParameter (id, *b); };
    }

    mainPanel.muteButton.onStateChange = [this] { flipMuteParameter (mainPanel.muteButton); };
    mainPanel.resetButton.onStateChange = [this]
    { setOperationParameter (idOf (Parameter::reset), mainPanel.resetButton); };
}

LooperAudioProcessorEditor::~LooperAudioProcessorEditor()
{
    // First, so that no component still refers to the look-and-feel while it is destroyed.
    setLookAndFeel (nullptr);
}

void LooperAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::gray2);
}

void LooperAudioProcessorEditor::resized()
{
    // A host may size the window to nothing or beyond any display: that is no size to reopen at.
    if (WindowSize::isPossible (getWidth()) && WindowSize::isPossible (getHeight()))
    {
        processorRef.editorWidth.store (getWidth());
        processorRef.editorHeight.store (getHeight());
    }

    const auto scale = juce::jmin (static_cast<float> (getWidth()) / static_cast<float> (canvasSize),
                                   static_cast<float> (getHeight()) / static_cast<float> (canvasSize));

    // A scale of 0 has no inverse, and the framework needs one; an empty window shows nothing
    // whatever the panel's scale.
    if (scale > 0.0f)
        mainPanel.setTransform (juce::AffineTransform::scale (scale));

    mainPanel.setBounds (0, 0, canvasSize, canvasSize);
}

void LooperAudioProcessorEditor::refreshStatusLights()
{
    const auto loopPulse = static_cast<float> (0.35 * processorRef.loopMeter.value.exchange (0.0f));

    // In operation order, as the meters are.
    TextButtonWithStatusLight* const buttons[] = {
        &mainPanel.recordButton, &mainPanel.overdubButton, &mainPanel.multiplyButton, &mainPanel.retrigButton,
        &mainPanel.undoButton,   &mainPanel.redoButton,    &mainPanel.muteButton,     &mainPanel.resetButton,
    };
    static_assert (std::size (buttons) == quillmoor::numOperations);

    for (size_t i = 0; i < std::size (buttons); ++i)
    {
        buttons[i]->statusLight = processorRef.operationMeters[i].value.exchange (0.0f) + loopPulse;
        buttons[i]->repaint();
    }
}

void LooperAudioProcessorEditor::setOperationParameter (const juce::String& parameterID,
                                                        const juce::Button& button)
{
    if (auto* parameter = processorRef.parameters.getParameter (parameterID))
        parameter->setValueNotifyingHost (button.getState() == juce::Button::buttonDown ? 1.0f : 0.0f);
}

void LooperAudioProcessorEditor::flipMuteParameter (const juce::Button& button)
{
    if (button.getState() != juce::Button::buttonDown)
        return;

    if (auto* parameter = processorRef.parameters.getParameter (idOf (Parameter::mute)))
        parameter->setValueNotifyingHost (1.0f - parameter->getValue());
}

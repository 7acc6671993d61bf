/*
 * Builds the panel's buttons, mode tiles and knobs, ties four of the controls to their parameters,
 * and lays everything out with nested flex boxes. The constructor attaches the knobs and mode
 * tiles, then captions the widgets and makes them visible children. The eight operation buttons
 * get no attachment: operationButtons() hands them out in table order, for the owner to link
 * presses and lights to operations. resized() computes all positions afresh from the current
 * bounds.
 */
#include "ui/MainPanelComponent.h"

#include "Operations.h"

MainPanelComponent::MainPanelComponent (juce::AudioProcessorValueTreeState& state)
{
    using quillmoor::idOf;
    using quillmoor::Parameter;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    // Each attachment holds references to the state and to its widget, so both must outlive it.
    feedbackAttachment = std::make_unique<SliderAttachment> (state, idOf (Parameter::feedback), feedbackKnob);
    levelAttachment = std::make_unique<SliderAttachment> (state, idOf (Parameter::level), levelKnob);
    triggerModeAttachment = std::make_unique<ToggleListButtonAttachment> (
        state, idOf (Parameter::triggerMode), triggerModeButton);
    mixModeAttachment =
        std::make_unique<ToggleListButtonAttachment> (state, idOf (Parameter::mixMode), mixModeButton);

    // The order here affects only the order in which children are added; positions come from
    // resized(), and operation order from operationButtons().
    const std::pair<TextButtonWithStatusLight*, const char*> buttons[] = {
        { &recordButton, "REC" },  { &overdubButton, "OVER" }, { &multiplyButton, "MULT" },
        { &retrigButton, "TRIG" }, { &undoButton, "UNDO" },    { &redoButton, "REDO" },
        { &muteButton, "MUTE" },   { &resetButton, "RESET" },
    };

    for (const auto& [button, text] : buttons)
    {
        button->setButtonText (text);
        addAndMakeVisible (*button);
        // The operations are momentary; the editor decides what a press means.
        button->setClickingTogglesState (false);
    }

    // These pairs and the captions below are matched by index, so a column added or moved here
    // needs the same change there. The loop runs over the columns, and a missing caption would be
    // read past the end of its array.
    const std::pair<juce::Label*, juce::Component*> columns[] = {
        { &triggerModeLabel, &triggerModeButton },
        { &mixModeLabel, &mixModeButton },
        { &feedbackLabel, &feedbackKnob },
        { &levelLabel, &levelKnob },
    };
    const char* const captions[] = { "SWITCH MODE", "MIX MODE", "FEEDBACK", "LEVEL" };

    for (size_t i = 0; i < std::size (columns); ++i)
    {
        auto [label, control] = columns[i];
        label->setText (captions[i], juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
        addAndMakeVisible (*control);
    }
}

MainPanelComponent::~MainPanelComponent() = default;

// Finds each operation's button through the parameter in operationTable, so reordering that table
// needs no change here. A new operation falls to the default case and stays null until it gets its
// own case, so callers must test each pointer before using it.
std::array<TextButtonWithStatusLight*, quillmoor::numOperations>
MainPanelComponent::operationButtons() noexcept
{
    using quillmoor::Parameter;
    // The braces set every entry to null, which the default case relies on.
    std::array<TextButtonWithStatusLight*, quillmoor::numOperations> buttons{};

    for (std::size_t op = 0; op < buttons.size(); ++op)
    {
        switch (quillmoor::operationTable[op].parameter)
        {
            case Parameter::record:
                buttons[op] = &recordButton;
                break;
            case Parameter::overdub:
                buttons[op] = &overdubButton;
                break;
            case Parameter::multiply:
                buttons[op] = &multiplyButton;
                break;
            case Parameter::retrig:
                buttons[op] = &retrigButton;
                break;
            case Parameter::undo:
                buttons[op] = &undoButton;
                break;
            case Parameter::redo:
                buttons[op] = &redoButton;
                break;
            case Parameter::mute:
                buttons[op] = &muteButton;
                break;
            case Parameter::reset:
                buttons[op] = &resetButton;
                break;
            default:
                break;
        }
    }

    return buttons;
}

void MainPanelComponent::paint (juce::Graphics&) {}

// On the 480 x 480 canvas, the rows take 110 + 110 + 30 + 100 = 350 pixels of height. Centring
// leaves 65 above and below, so the button rows start at 65 and 175, and the control row at 315.
void MainPanelComponent::resized()
{
    using Box = juce::FlexBox;
    using Item = juce::FlexItem;

    const auto makeBox =
        [] (Box::Direction direction, Box::AlignItems alignItems, Box::JustifyContent justify)
    {
        Box box;
        box.flexDirection = direction;
        box.flexWrap = Box::Wrap::noWrap;
        box.alignContent = Box::AlignContent::stretch;
        box.alignItems = alignItems;
        box.justifyContent = justify;
        return box;
    };

    // Equal flex shares the width evenly. With side margins of 20, a 480 wide panel leaves 440 for
    // four widgets, so each button is 110 wide, as much as its row is high.
    const auto makeRow = [&] (Box::JustifyContent justify, std::initializer_list<juce::Component*> widgets)
    {
        auto row = makeBox (Box::Direction::row, Box::AlignItems::stretch, justify);

        for (auto* widget : widgets)
            row.items.add (Item (*widget).withFlex (1.0f).withAlignSelf (Item::AlignSelf::stretch));

        return row;
    };

    // The label takes 10 pixels and the control the rest. In the 100 pixel row, the mode tiles
    // with their top margin of 10 get 80, and the knobs without one get 90.
    const auto makeColumn = [&] (juce::Label& label, juce::Component& control, float controlMarginTop)
    {
        auto column =
            makeBox (Box::Direction::column, Box::AlignItems::center, Box::JustifyContent::flexStart);
        column.items.add (Item (label).withMinHeight (10.0f).withAlignSelf (Item::AlignSelf::stretch));
        column.items.add (Item (control)
                              .withFlex (1.0f)
                              .withAlignSelf (Item::AlignSelf::stretch)
                              .withMargin (Item::Margin (controlMarginTop, 0.0f, 0.0f, 0.0f)));
        return column;
    };

    auto firstRow = makeRow (Box::JustifyContent::flexStart,
                             { &recordButton, &overdubButton, &multiplyButton, &retrigButton });
    auto secondRow =
        makeRow (Box::JustifyContent::center, { &muteButton, &resetButton, &undoButton, &redoButton });

    auto triggerModeColumn = makeColumn (triggerModeLabel, triggerModeButton, 10.0f);
    auto mixModeColumn = makeColumn (mixModeLabel, mixModeButton, 10.0f);
    auto feedbackColumn = makeColumn (feedbackLabel, feedbackKnob, 0.0f);
    auto levelColumn = makeColumn (levelLabel, levelKnob, 0.0f);

    auto controlRow = makeBox (Box::Direction::row, Box::AlignItems::stretch, Box::JustifyContent::center);

    // An Item made from a FlexBox keeps a pointer to it, not a copy. The columns and rows are
    // therefore named locals that stay alive until performLayout has run.
    for (auto* column : { &triggerModeColumn, &mixModeColumn, &feedbackColumn, &levelColumn })
        controlRow.items.add (Item (*column).withFlex (1.0f).withAlignSelf (Item::AlignSelf::stretch));

    auto outer = makeBox (Box::Direction::column, Box::AlignItems::stretch, Box::JustifyContent::center);
    outer.items.add (
        Item (firstRow).withHeight (110.0f).withMargin (Item::Margin (0.0f, 20.0f, 0.0f, 20.0f)));
    outer.items.add (
        Item (secondRow).withHeight (110.0f).withMargin (Item::Margin (0.0f, 20.0f, 0.0f, 20.0f)));
    outer.items.add (
        Item (controlRow).withHeight (100.0f).withMargin (Item::Margin (30.0f, 20.0f, 0.0f, 20.0f)));

    // Nothing moves before this call: it works through the nested boxes and sets the bounds of the
    // widgets.
    outer.performLayout (getLocalBounds().toFloat());
}

/*
 * Checks how refreshStatusLights turns the processor's meters into the lights of the eight
 * buttons. The tests write levels through ProcessorProbe, refresh the editor by hand, then compare
 * each statusLight or the pixels painted from it. A refresh empties the meters, so a level has to
 * be published before every refresh that should show it, while the mask of waiting presses stays
 * until it is replaced.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"

namespace
{
// The order is what counts: index i here pairs with operationMeters()[i] and with bit i of the
// waiting presses. The pointers last only as long as the editor's panel.
std::array<TextButtonWithStatusLight*, 8> buttonsInOperationOrder (MainPanelComponent& panel)
{
    return { &panel.recordButton, &panel.overdubButton, &panel.multiplyButton, &panel.retrigButton,
             &panel.undoButton,   &panel.redoButton,    &panel.muteButton,     &panel.resetButton };
}
} // namespace

TEST (EditorStatusLights, EachLightShowsItsMeterPlusAShareOfTheLoopPulse)
{
    struct Case
    {
        const char* name;
        std::array<float, 8> levels;
        float loopPulse;
    };

    // The sum is not clamped: in the last case the pulse adds 0.35 * 0.6 = 0.21, so a level of 1.0
    // shows as 1.21.
    const Case cases[] = {
        { "distinct levels, no pulse", { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f }, 0.0f },
        { "pulse only", {}, 1.0f },
        { "both", { 1.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.9f, 1.0f, 0.0f }, 0.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        uitest::EditorFixture fixture;
        fixture.open();
        auto& p = fixture.processor;

        for (size_t i = 0; i < 8; ++i)
            ProcessorProbe (p).operationMeters()[i].value = c.levels[i];
        ProcessorProbe (p).loopMeter().value = c.loopPulse;

        fixture.editor->refreshStatusLights();

        // Multiplied in double and narrowed once, since EXPECT_EQ compares floats exactly and a
        // float product could differ in its last bit.
        const auto share = static_cast<float> (0.35 * static_cast<double> (c.loopPulse));
        const auto buttons = buttonsInOperationOrder (fixture.panel());

        for (size_t i = 0; i < 8; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (buttons[i]->statusLight, c.levels[i] + share);
            // Each level is taken once: the meter is cleared by the read.
            EXPECT_EQ (ProcessorProbe (p).operationMeters()[i].value.load(), 0.0f);
        }

        EXPECT_EQ (ProcessorProbe (p).loopMeter().value.load(), 0.0f);
    }
}

TEST (EditorStatusLights, ALevelShowsForOneFrameUnlessPublishedAgain)
{
    uitest::EditorFixture fixture;
    fixture.open();
    auto& p = fixture.processor;
    auto& rec = fixture.panel().recordButton;

    ProcessorProbe (p).operationMeters()[0].value = 0.8f;
    ProcessorProbe (p).loopMeter().value = 0.4f;
    fixture.editor->refreshStatusLights();
    EXPECT_EQ (rec.statusLight, 0.8f + static_cast<float> (0.35 * 0.4f));

    // Nothing was published in between, so the light falls straight to zero, with no fade.
    fixture.editor->refreshStatusLights();
    EXPECT_EQ (rec.statusLight, 0.0f);

    ProcessorProbe (p).operationMeters()[0].value = 0.5f;
    fixture.editor->refreshStatusLights();
    EXPECT_EQ (rec.statusLight, 0.5f);
}

TEST (EditorStatusLights, AFullyLitButtonIsDrawnLit)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();

    ProcessorProbe (fixture.processor).operationMeters()[0].value = 1.0f;
    editor.refreshStatusLights();

    // REC's ring and body lit, OVER's at rest.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    // The same two heights are sampled in both buttons, 110 pixels apart, so lit and resting reds
    // compare in pairs: 180 with 79, 36 with 27. A change of layout or colours moves these
    // numbers.
    EXPECT_EQ (image.getPixelAt (75, 75).getRed(), 180);
    EXPECT_EQ (image.getPixelAt (75, 71).getRed(), 36);
    EXPECT_EQ (image.getPixelAt (185, 75).getRed(), 79);
    EXPECT_EQ (image.getPixelAt (185, 71).getRed(), 27);
}

TEST (EditorStatusLights, APressWaitingForTheSongHoldsItsLightSteadyUntilItFires)
{
    uitest::EditorFixture fixture;
    fixture.open();
    auto& p = fixture.processor;
    const auto buttons = buttonsInOperationOrder (fixture.panel());

    // Record waits (its meter falls, the loop pulses); overdub does not.
    ProcessorProbe (p).publishWaitingPresses (1u << 0);

    // By the usual sum these would give 0.35, 0.8 and 0.475, so a steady 0.5 can only come from
    // the waiting press.
    for (const auto& [record, pulse] :
         { std::pair{ 0.0f, 1.0f }, std::pair{ 0.8f, 0.0f }, std::pair{ 0.3f, 0.5f } })
    {
        ProcessorProbe (p).operationMeters()[0].value = record;
        ProcessorProbe (p).operationMeters()[1].value = 0.2f;
        ProcessorProbe (p).loopMeter().value = pulse;
        fixture.editor->refreshStatusLights();

        EXPECT_EQ (buttons[0]->statusLight, 0.5f);
        EXPECT_EQ (buttons[1]->statusLight, 0.2f + static_cast<float> (0.35 * static_cast<double> (pulse)));
        EXPECT_EQ (ProcessorProbe (p).operationMeters()[0].value.load(), 0.0f) << "its meter is still taken";
    }

    ProcessorProbe (p).publishWaitingPresses (0);
    ProcessorProbe (p).operationMeters()[0].value = 0.9f;
    ProcessorProbe (p).loopMeter().value = 0.0f;
    fixture.editor->refreshStatusLights();
    EXPECT_EQ (buttons[0]->statusLight, 0.9f) << "fired: the meter again";
}

#include <gtest/gtest.h>

#include "EditorTestSupport.h"

TEST (EditorLifetime, CreateEditorMakesTheRealWindow)
{
    LooperAudioProcessor processor;
    ASSERT_TRUE (processor.hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (dynamic_cast<LooperAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_NE (dynamic_cast<FenwaterLookAndFeel*> (&editor->getLookAndFeel()), nullptr);
    EXPECT_EQ (editor->getWidth(), 480);
    EXPECT_EQ (editor->getHeight(), 480);
}

TEST (EditorLifetime, OpeningAndClosingManyTimesLeavesNoLookAndFeelBehind)
{
    LooperAudioProcessor processor;
    uitest::CapturingLogger logger;

    for (int i = 0; i < 25; ++i)
    {
        SCOPED_TRACE (i);
        auto* editor = processor.createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);

        // Every widget inside draws through the editor's look-and-feel, which it holds by value:
        // gone with the editor. (A weak reference to the look-and-feel itself would trip the
        // very check this test listens for.)
        const juce::Component::SafePointer<juce::Component> watch (editor);
        auto* lookAndFeel = dynamic_cast<FenwaterLookAndFeel*> (&editor->getLookAndFeel());
        ASSERT_NE (lookAndFeel, nullptr);
        auto& panel = *dynamic_cast<MainPanelComponent*> (editor->getChildComponent (0));
        EXPECT_EQ (&panel.mixModeButton.getChildComponent (0)->getLookAndFeel(), lookAndFeel);

        editor->setSize (480 + i, 480 + i);
        (void)editor->createComponentSnapshot (editor->getLocalBounds());

        // As a host closes the window.
        processor.editorBeingDeleted (editor);
        delete editor;
        EXPECT_EQ (watch.getComponent(), nullptr);
    }

    // The framework's check for a look-and-feel deleted while still in use stays silent.
    EXPECT_TRUE (logger.messages.isEmpty()) << logger.messages.joinIntoString ("\n");
}

TEST (EditorLifetime, PanelParametersStayBoundAcrossReopening)
{
    uitest::EditorFixture fixture;
    fixture.open();
    fixture.setValue ("mixMode", 1.0f);
    fixture.setValue ("level", 0.25f);
    fixture.editor.reset();

    fixture.open();
    EXPECT_DOUBLE_EQ (fixture.panel().levelKnob.getValue(), 0.25);

    // The tile's lit dot follows the parameter's current choice, "Gate".
    auto& tile = fixture.panel().mixModeButton;
    const auto image = uitest::render (tile);
    EXPECT_EQ (image.getPixelAt (30, 60).getRed(), 180);
    EXPECT_EQ (image.getPixelAt (30, 20).getRed(), 58);
}

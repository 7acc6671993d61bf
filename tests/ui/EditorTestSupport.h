/*
 * Gives the UI tests a processor with its real editor, and shortcuts to the panel and to
 * normalised parameter values. A stored size goes in through the constructor, before open() builds
 * the editor; panel() needs open() first, as it searches the editor's children.
 */
#pragma once

#include "../support/ProcessorProbe.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "UiTestSupport.h"

#include <memory>

namespace uitest
{
// An editor made the way a host makes it, with its panel found among its children.
struct EditorFixture
{
    EditorFixture() = default;

    explicit EditorFixture (int storedWidth, int storedHeight)
    {
        processor.setEditorSize ({ storedWidth, storedHeight });
    }

    LooperAudioProcessorEditor& open()
    {
        editor.reset (dynamic_cast<LooperAudioProcessorEditor*> (processor.createEditor()));
        return *editor;
    }

    MainPanelComponent& panel()
    {
        for (auto* child : editor->getChildren())
            if (auto* found = dynamic_cast<MainPanelComponent*> (child))
                return *found;

        throw std::logic_error ("the editor shows no main panel");
    }

    float value (const char* id) { return processor.parameterState().getParameter (id)->getValue(); }

    void setValue (const char* id, float v)
    {
        processor.parameterState().getParameter (id)->setValueNotifyingHost (v);
    }

    LooperAudioProcessor processor;
    // Declared after the processor so that it is destroyed first, while the processor it shows
    // still exists.
    std::unique_ptr<LooperAudioProcessorEditor> editor;
};
} // namespace uitest

#pragma once

// The plug-in's real window drawn headless, as the snapshot tool writes it, the window's tests
// compare it and the paint benchmark times it: the processor's own editor on the status lights
// asked for and, for a named state, a snapshot of the loop made up for it.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace windowPicture
{
/** A state of the loop to draw, as the window would show it: what the display reads, the
    lights the meters would give, a knob in use and a message, if any. */
struct State
{
    const char* name;
    const char* what;
    quillmoor::LoopSnapshot loop;
    std::vector<const char*> lit; // operation IDs
    const char* knob = nullptr;   // "feedback" or "level", hovered
    float knobValue = 0.0f;
    const char* message = nullptr;
    // Parameters set in their own range before the window opens (a choice's button shows it).
    std::vector<std::pair<const char*, float>> parameters{};
};

/** Every state the tool draws, the display's own tests compare and the docs show. */
const std::vector<State>& states();

/** The state of that name, or null. */
const State* findState (const juce::String& name);

struct Options
{
    int width = 480;
    int height = 480;
    float scale = 1.0f;
    juce::StringArray lit; // operation IDs lit fully
    float pulse = 0.0f;
    const State* state = nullptr; // the loop as the processor has it when null
};

/** The processor's own editor, made as createEditor makes it, showing what the options ask
    for: lit, at its size, with the state's loop, knob and message. */
class Window final
{
public:
    Window (LooperAudioProcessor& processor, const Options& options);
    ~Window();

    LooperAudioProcessorEditor& editor() noexcept;

    /** One frame of the lights and the display, as the vertical blank runs it. */
    void refresh();

    /** The editor as it is now, at the options' scale. */
    juce::Image draw();

private:
    struct Shown;
    std::unique_ptr<Shown> shown;
    float scale;
};

/** The processor's own editor, made as createEditor makes it, drawn once. */
juce::Image draw (LooperAudioProcessor& processor, const Options& options);

/** The window's two strips of a picture at scale 1, one over the other: the top strip (rows 0 to
    64 of the window) and the bottom strip (rows 415 to 479), 480 x 130. */
juce::Image strips (const juce::Image& window);

/** The operations' IDs, in operation order: the names of their lights. */
juce::StringArray operationIds();
} // namespace windowPicture

/*
 * Draws the plug-in's real editor into an image, with chosen lights, pulse and loop data put
 * between the editor and a live processor. A Window first stores the size and any shown state's
 * parameters in the processor itself, then opens the editor on a ShownWindow, which answers from
 * the options where it overrides and forwards otherwise. The made-up states are built once and
 * handed around as pointers. A refresh brings the substituted data into the editor before the
 * snapshot is taken.
 */
#include "WindowPicture.h"

#include "Operations.h"
#include "ui/ForwardingWindowLink.h"

namespace windowPicture
{
namespace
{
using quillmoor::LoopSnapshot;
using quillmoor::LoopState;

constexpr double rate = 48000.0;
// 30 seconds at 48 kHz.
constexpr std::int64_t longestLoop = 1440000;
constexpr double beat = 24000.0; // 120 beats a minute at 48 kHz

// One bit per operation, at the index that pressWaits() shifts by: operation 3 gives 8. The index
// must stay below 32.
std::uint32_t bitOf (quillmoor::Parameter parameter)
{
    return 1u << quillmoor::operationOf (parameter);
}

LoopSnapshot loop (LoopState state, std::int64_t length, std::int64_t head, int layer, int undo, int redo)
{
    LoopSnapshot s;
    s.sampleRate = rate;
    s.state = state;
    s.length = length;
    // A recording has no final length yet, so its cycle is the longest loop: a head at 163200 of
    // 1440000 stands about 11% of the way round.
    s.cycle = state == LoopState::recording ? longestLoop : length;
    s.head = head;
    s.layer = layer;
    s.undo = undo;
    s.redo = redo;
    return s;
}

// Takes and returns a copy, so the helpers can be nested around loop() without changing a snapshot
// that several states share. With four beats of 24000 samples a bar is 96000, which makes a loop
// of 192000 two bars.
LoopSnapshot withSong (LoopSnapshot s, double beatAtLoopStart = 0.0)
{
    s.beatLength = beat;
    s.beatsPerBar = 4;
    s.beatAtLoopStart = beatAtLoopStart;
    return s;
}

LoopSnapshot withLevels (LoopSnapshot s, float input, float output)
{
    s.inputLevel = input;
    // Peaks sit above the level but stop at full scale: 0.4 gives 0.64, while 0.7 would give 1.12
    // and is held at 1.
    s.inputPeak = std::min (1.0f, input * 1.6f);
    s.outputLevel = output;
    s.outputPeak = std::min (1.0f, output * 1.6f);
    return s;
}

// Replaces the whole mask, so a single operation waits. 36000 samples are one and a half beats.
LoopSnapshot waitingFor (LoopSnapshot s, quillmoor::Parameter parameter, std::int64_t samples)
{
    s.waitingPresses = bitOf (parameter);
    s.wait = quillmoor::WaitKind::grid;
    s.samplesToWait = samples;
    return s;
}

std::vector<State> makeStates()
{
    using quillmoor::Parameter;
    const auto playing = loop (LoopState::playing, 192000, 62400, 1, 0, 0);
    const auto playingSong = withSong (loop (LoopState::playing, 192000, 100000, 3, 2, 1));
    auto armed = waitingFor (withSong (loop (LoopState::armed, 0, 0, 0, 0, 0)), Parameter::record, 60000);
    // Built without waitingFor(), since a wait for sound has no sample count to give.
    auto armedForSound = loop (LoopState::armed, 0, 0, 0, 0, 0);
    armedForSound.waitingPresses = bitOf (Parameter::record);
    armedForSound.wait = quillmoor::WaitKind::sound;
    // Two bars set, one and a half beats in.
    auto recordingTwoBars = withSong (loop (LoopState::recording, 36000, 36000, 1, 0, 0));
    recordingTwoBars.wait = quillmoor::WaitKind::setLength;
    // Eight beats are 192000 samples; with 36000 recorded, 156000 remain.
    recordingTwoBars.samplesToWait = 8 * 24000 - 36000;
    // Replaces the longest-loop cycle that loop() gave the recording, as the end is known here.
    recordingTwoBars.cycle = 8 * 24000;
    auto multiplying = loop (LoopState::multiply, 300000, 108000, 2, 1, 0);
    // The cycle stays at the original 4 seconds while the length has grown to 6.25. The head,
    // 108000, is 300000 less one cycle of 192000.
    multiplying.cycle = 192000;
    auto halfBackwards = loop (LoopState::playing, 192000, 130000, 1, 0, 0);
    halfBackwards.reversed = true;
    halfBackwards.speed = 0.5;

    // The fields go by position: name, description, loop, lit operations, knob, knob value,
    // message, parameters. A state that needs a later field must fill the ones before it, hence
    // the nullptr and 0.0f entries.
    return {
        { "empty", "nothing recorded yet", loop (LoopState::empty, 0, 0, 0, 0, 0), {} },
        { "armed",
          "REC pressed on an empty looper, waiting for the song's next bar",
          withLevels (armed, 0.05f, 0.05f),
          {} },
        { "armed-sound",
          "REC pressed with Record waits for sound on, in silence",
          withLevels (armedForSound, 0.0f, 0.0f),
          {} },
        { "recording",
          "the first loop being recorded, without a song",
          withLevels (loop (LoopState::recording, 163200, 163200, 1, 0, 0), 0.4f, 0.4f),
          { "record" } },
        { "recording-song",
          "the first loop being recorded with a song at 120 BPM in 4/4",
          withLevels (withSong (loop (LoopState::recording, 132000, 132000, 1, 0, 0)), 0.4f, 0.4f),
          { "record" } },
        { "recording-length",
          "a recording that its Record Length of two bars closes, one and a half beats in",
          withLevels (recordingTwoBars, 0.4f, 0.4f),
          { "record" } },
        { "playing", "a 4-second loop playing, without a song", withLevels (playing, 0.0f, 0.3f), {} },
        { "playing-song",
          "a two-bar loop with two layers under the one heard and one undone above it",
          withLevels (playingSong, 0.0f, 0.3f),
          {} },
        { "overdub",
          "a second layer being overdubbed",
          withLevels (withSong (loop (LoopState::overdub, 192000, 130000, 2, 1, 0)), 0.5f, 0.6f),
          { "overdub" } },
        { "multiply",
          "a 4-second loop being multiplied, 6.3 seconds so far",
          withLevels (multiplying, 0.5f, 0.6f),
          { "multiply" } },
        { "muted",
          "the loop running but muted",
          withLevels (loop (LoopState::muted, 192000, 62400, 1, 0, 0), 0.2f, 0.2f),
          { "mute" } },
        { "half-backwards",
          "a 4-second loop playing backwards at half speed",
          withLevels (halfBackwards, 0.0f, 0.3f),
          { "reverse", "speed" },
          nullptr,
          0.0f,
          nullptr,
          { { "reverse", 1.0f }, { "speed", 0.0f } } },
        { "replace",
          "a phrase of the loop being replaced",
          withLevels (loop (LoopState::replace, 192000, 90000, 2, 1, 0), 0.5f, 0.5f),
          { "replace" } },
        { "substitute",
          "a phrase of the loop being substituted, the old one still heard",
          withLevels (loop (LoopState::substitute, 192000, 90000, 2, 1, 0), 0.5f, 0.6f),
          { "substitute" } },
        { "inserting",
          "a second of new material being inserted into a 4-second loop",
          withLevels (loop (LoopState::inserting, 240000, 110400, 2, 1, 0), 0.5f, 0.5f),
          { "insert" } },
        { "waiting",
          "OVER pressed one and a half beats before the bar",
          withLevels (waitingFor (playingSong, Parameter::overdub, 36000), 0.1f, 0.3f),
          {} },
        { "undone", "every layer undone: redo brings them back", loop (LoopState::empty, 0, 0, 0, 0, 2), {} },
        { "knob",
          "the feedback knob under the mouse",
          withLevels (playing, 0.0f, 0.3f),
          {},
          "feedback",
          0.85f },
        { "message",
          "a message over the display",
          withLevels (playing, 0.0f, 0.3f),
          {},
          nullptr,
          0.0f,
          "\"drums.flac\" could not be read as a WAV file." },
    };
}

// The processor as the window sees it, with the lights, waits and loop the picture asks for in
// place of what the audio thread published.
class ShownWindow final : public ForwardingWindowLink
{
public:
    // The levels are indexed by operation, so there must be one for each entry of operationTable,
    // in its order. The state is borrowed and may be null.
    ShownWindow (WindowLink& processorToShow, std::vector<float> operationLevels, float loopPulse,
                 const State* stateShown)
        : ForwardingWindowLink (processorToShow), levels (std::move (operationLevels)), pulse (loopPulse),
          state (stateShown)
    {
    }

    // Reading does not use the level up, so repeated refreshes draw the same light.
    float takeOperationLevel (std::size_t operation) noexcept override { return levels[operation]; }
    float takeLoopPulse() noexcept override { return pulse; }
    bool pressWaits (std::size_t operation) const noexcept override
    {
        // The waits come from the same snapshot as the display, so the two cannot disagree within
        // a shown state.
        if (state != nullptr)
            return (state->loop.waitingPresses >> operation & 1u) != 0;

        return inner.pressWaits (operation);
    }

    quillmoor::LoopSnapshot loopSnapshot() noexcept override
    {
        return state != nullptr ? state->loop : inner.loopSnapshot();
    }

private:
    std::vector<float> levels;
    float pulse;
    const State* state;
};

// Looks at direct children and gives null if none is the panel; the caller then leaves out the
// hover.
MainPanelComponent* panelOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* panel = dynamic_cast<MainPanelComponent*> (child))
            return panel;

    return nullptr;
}
} // namespace

// Static, so the State pointers that findState() returns, and that Options and ShownWindow keep,
// stay valid after the call.
const std::vector<State>& states()
{
    static const auto all = makeStates();
    return all;
}

const State* findState (const juce::String& name)
{
    for (const auto& s : states())
        if (name == s.name)
            return &s;

    return nullptr;
}

// Stacks the top 65 rows over the bottom 65. Row 415 of the window lands on row 65 of the result,
// so the input must be 480x480 pixels.
juce::Image strips (const juce::Image& window)
{
    constexpr int canvas = 480, strip = 65;
    juce::Image both (juce::Image::ARGB, canvas, 2 * strip, true);

    // Copied pixel for pixel: a drawing would blend.
    for (int y = 0; y < strip; ++y)
        for (int x = 0; x < canvas; ++x)
        {
            both.setPixelAt (x, y, window.getPixelAt (x, y));
            both.setPixelAt (x, strip + y, window.getPixelAt (x, canvas - strip + y));
        }

    return both;
}

// Table order matters: levelsFor() makes one level per id, and ShownWindow looks them up by
// operation index.
juce::StringArray operationIds()
{
    juce::StringArray ids;

    for (const auto& operation : quillmoor::operationTable)
        ids.add (quillmoor::idOf (operation.parameter));

    return ids;
}

struct Window::Shown
{
    Shown (LooperAudioProcessor& processor, std::vector<float> levels, const Options& options)
        : window (processor, std::move (levels), options.pulse, options.state), editor (window)
    {
    }

    // Declared before the editor, which is constructed on it and must be destroyed first.
    ShownWindow window;
    LooperAudioProcessorEditor editor;
};

namespace
{
// Besides working out the lights, this changes the processor's parameters, so it has to run before
// the editor opens.
std::vector<float> levelsFor (LooperAudioProcessor& processor, const Options& options)
{
    auto lit = options.lit;

    if (options.state != nullptr)
    {
        for (const auto* id : options.state->lit)
            lit.addIfNotAlreadyThere (id);

        // The values are in the parameter's own units and are converted because
        // setValueNotifyingHost() takes 0 to 1. An id without a parameter is skipped.
        for (const auto& [id, value] : options.state->parameters)
            if (auto* parameter = processor.parameterState().getParameter (id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

        if (options.state->knob != nullptr)
            if (auto* knob = processor.parameterState().getParameter (options.state->knob))
                knob->setValueNotifyingHost (knob->convertTo0to1 (options.state->knobValue));
    }

    std::vector<float> levels;

    for (const auto& id : operationIds())
        levels.push_back (lit.contains (id) ? 1.0f : 0.0f);

    return levels;
}

LooperAudioProcessor& sizedAs (LooperAudioProcessor& processor, const Options& options)
{
    // The window opens at the stored size, exactly as a host reopening a project would see it.
    processor.setEditorSize ({ options.width, options.height });
    return processor;
}
} // namespace

// Both helpers finish before Shown is constructed, so the editor opens on a processor that already
// has its size and parameters. Their order between themselves is not fixed, and neither needs the
// other's result.
Window::Window (LooperAudioProcessor& processor, const Options& options)
    : shown (std::make_unique<Shown> (sizedAs (processor, options), levelsFor (processor, options), options)),
      scale (options.scale)
{
    const auto* state = options.state;
    auto& e = shown->editor;

    if (state != nullptr && state->knob != nullptr)
        if (auto* panel = panelOf (e))
        {
            // Any id but "level" picks the feedback knob, so a state for a third knob needs a
            // branch here.
            auto& knob = juce::String (state->knob) == "level" ? panel->levelKnob : panel->feedbackKnob;
            const auto now = juce::Time::getCurrentTime();
            // Hands the knob a made-up mouse entry, so it reacts as under a real pointer.
            knob.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                               0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob, &knob, now, {}, now, 0,
                                               false));
        }

    if (state != nullptr && state->message != nullptr)
        e.getMessageBanner().show (state->message);

    refresh();
}

// Defined here because the unique_ptr needs the complete Shown to delete it.
Window::~Window() = default;

LooperAudioProcessorEditor& Window::editor() noexcept
{
    return shown->editor;
}

void Window::refresh()
{
    shown->editor.refreshStatusLights();
    shown->editor.refreshDisplay();
}

// The bounds are in window pixels and the scale multiplies them: 480x480 at scale 2 gives 960x960.
juce::Image Window::draw()
{
    return shown->editor.createComponentSnapshot (shown->editor.getLocalBounds(), true, scale);
}

juce::Image draw (LooperAudioProcessor& processor, const Options& options)
{
    return Window (processor, options).draw();
}
} // namespace windowPicture

#pragma once

#include <juce_core/juce_core.h>

#include "callback/LoopSnapshot.h"

#include <functional>

/** The words and numbers the loop display shows for a snapshot: what the performer reads. Kept
    apart from the drawing so that every state's text can be checked on its own. A feature that
    adds a state, a mode or a wait adds its words here (see docs/window.md). */
struct LoopDescription
{
    juce::String state;   // "Recording"
    juce::String length;  // "4.2 s", or with a song "2 bars 1 beat"; empty without a loop
    juce::String layers;  // "layer 3 · undo 2 · redo 1"
    juce::String waiting; // "REC in 1.5 beats", "REC waiting for sound", "REC closes in 7 beats"

    bool operator== (const LoopDescription& other) const noexcept
    {
        return state == other.state && length == other.length && layers == other.layers &&
               waiting == other.waiting;
    }

    bool operator!= (const LoopDescription& other) const noexcept { return !(*this == other); }

    /** The caption of the button of an operation (in operation order), for the waiting presses. */
    using CaptionOf = std::function<juce::String (std::size_t operation)>;

    static LoopDescription of (const quillmoor::LoopSnapshot& snapshot, const CaptionOf& captionOf);

    /** The one word of each state. */
    static juce::String wordFor (quillmoor::LoopState state);

    /** A length in samples: bars and beats with a song (a beat's length given), else seconds. */
    static juce::String lengthText (std::int64_t samples, double sampleRate, double beatLength,
                                    int beatsPerBar);

    /** What a knob is set to: "FEEDBACK 85% · −1.4 dB" (a gain of 0 is "−∞ dB"). */
    static juce::String knobText (const juce::String& caption, double gain);
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Operations.h"
#include "callback/LoopSnapshot.h"
#include "midi/MidiSettings.h"
#include "state/KeepLoop.h"
#include "state/TimingSettings.h"
#include "timing/SongMeter.h"

#include <cstddef>
#include <optional>

/** What the window asks of the processor, one named call each, so that the window knows nothing
    else of it: the processor implements this, and the window's code includes only this header.
    Every call is made on the message thread; the ones the audio thread answers read only what
    it publishes, without waiting. Operations are numbered in operation order (Operations.h). */
class WindowLink
{
public:
    virtual ~WindowLink() = default;

    /** The processor the window is the editor of. */
    virtual juce::AudioProcessor& audioProcessor() noexcept = 0;

    /** The parameters and their state, which the window's controls attach to. */
    virtual juce::AudioProcessorValueTreeState& parameterState() noexcept = 0;

    /** The level of an operation's status light, or of the loop-start pulse, since the last call:
        each call takes the level, so that the next starts from 0. */
    virtual float takeOperationLevel (std::size_t operation) noexcept = 0;
    virtual float takeLoopPulse() noexcept = 0;

    /** Whether the operation's press is waiting for the song's next beat or bar, as the last
        block left it. */
    virtual bool pressWaits (std::size_t operation) const noexcept = 0;

    /** The window's button of a momentary operation went down, or up. Called before the button
        moves its parameter, so that the audio thread takes the two as one control and no click
        is lost however quickly it comes and goes. */
    virtual void pressFromWindow (std::size_t operation, bool down) noexcept = 0;

    /** The mute button: flips the mute being heard and passes it to the "mute" parameter. */
    virtual void flipMute() = 0;

    /** The reverse flip: turns the direction asked over and passes it to the "reverse" parameter,
        as flipMute does the mute. */
    virtual void flipReverse() = 0;

    /** The loop as the audio thread left it at the end of its last block, for the display. */
    virtual quillmoor::LoopSnapshot loopSnapshot() noexcept = 0;

    /** The operation whose parameter has this ID, in operation order, or nothing for a parameter
        that is no operation's. */
    virtual std::optional<std::size_t> operationOf (const juce::String& parameterID) const
    {
        for (std::size_t op = 0; op < quillmoor::numOperations; ++op)
            if (parameterID == quillmoor::idOf (quillmoor::operationTable[op].parameter))
                return op;

        return std::nullopt;
    }

    virtual quillmoor::KeepLoop getKeepLoop() const noexcept = 0;
    virtual void setKeepLoop (quillmoor::KeepLoop keep) = 0;

    /** A setting of how recordings are timed, and setting it (a value it does not allow is
        ignored). */
    virtual int getTimingSetting (quillmoor::TimingSetting setting) const noexcept = 0;
    virtual void setTimingSetting (quillmoor::TimingSetting setting, int value) = 0;

    /** The song's tempo and meter as the audio thread last found them, for the Record Length
        menu: a tempo of 0 when there is no song. */
    virtual quillmoor::SongMeter lastSong() const noexcept = 0;

    /** How many of a Record Length choice's beats or bars the longest loop holds at that song:
        all of them when they fit; nothing without a song or for "Free". */
    virtual std::optional<int> recordLengthUnits (int choice) const noexcept = 0;

    /** Writes the loop heard as a WAV file; returns why it failed, or nothing. */
    virtual juce::String exportLoop (const juce::File& file) = 0;

    /** Reads a WAV file and brings it in as a new layer, which undo takes back; returns why it
        cannot, or nothing. */
    virtual juce::String importLoop (const juce::File& file) = 0;

    /** The MIDI bindings and channel, kept in the settings, and MIDI learn. */
    virtual quillmoor::MidiSettings& getMidiSettings() noexcept = 0;

    /** The window's size, remembered for the next window and kept in the saved state. */
    struct Size
    {
        int width;
        int height;
    };

    virtual Size getEditorSize() const noexcept = 0;
    virtual void setEditorSize (Size size) noexcept = 0;
};

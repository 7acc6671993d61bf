#pragma once

#include "handoff/SharedValue.h"
#include "midi/MidiBindings.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace quillmoor
{

/** MIDI learn across the threads, in one atomic word: the message thread arms it for a target,
    the audio thread takes the first note-on or controller value of 64 or more that the target
    can be bound to (feedback and level take controllers only) and reports it, the message
    thread takes the report and writes the setting. The event taken fires nothing. */
class MidiLearn final
{
public:
    struct Learned
    {
        std::size_t target;
        bool controller; // else a note
        int number;
    };

    /** Message thread: waits for the target's input, in place of any other learning. */
    void arm (std::size_t target) noexcept;

    /** Message thread: stops waiting, and drops a report not yet taken. */
    void cancel() noexcept;

    /** Message thread: the target being learned, if any. */
    std::optional<std::size_t> armedTarget() const noexcept;

    /** Message thread: the report of the audio thread, once. */
    std::optional<Learned> take() noexcept;

    /** Audio thread: whether the event is taken for learning, and so does nothing else. */
    bool offer (const MidiInputEvent& event) noexcept;

private:
    static bool fits (std::uint32_t w, const MidiInputEvent& event) noexcept;

    // The top byte says what the word holds: nothing, a target armed, or what it learned.
    static constexpr std::uint32_t idle = 0;
    static constexpr std::uint32_t armed = 1u << 24;
    static constexpr std::uint32_t learned = 2u << 24;
    static constexpr std::uint32_t stateMask = 0xffu << 24;
    static constexpr std::uint32_t controllerBit = 1u << 23;

    SharedValue<std::uint32_t> word{ idle };
};

} // namespace quillmoor

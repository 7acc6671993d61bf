#include "NoteInput.h"

#include <utility>

namespace quillmoor
{

NoteInput::NoteInput (std::array<float, 128>& midiNoteStates, MuteNoteHandOff& muteNoteHandOff,
                      const MidiBindingTable& bindings, MidiLearn& midiLearn,
                      ControllerGains& controllerGains) noexcept
    : noteStates (midiNoteStates), muteNote (muteNoteHandOff), table (bindings), learn (midiLearn),
      gains (controllerGains)
{
}

float NoteInput::read (juce::MidiBufferIterator first, juce::MidiBufferIterator last,
                       const std::atomic<float>& muteParameter) noexcept
{
    using Edge = ControllerInput::Edge;
    constexpr auto muteOperation = indexOf (Parameter::mute);

    const auto bindings = table.read();
    auto mute = muteNote.blockMute (muteParameter);
    auto muteToggled = false;

    for (std::size_t op = 0; op < numOperations; ++op)
        if (std::exchange (tapped[op], false))
            noteStates[noteOf (op)] = 0.0f;

    for (; first != last; ++first)
    {
        const auto metadata = *first;

        dispatch (bindings, MidiInputEvent::read (metadata.data, metadata.numBytes),
                  [&] (std::size_t op, Edge edge)
                  {
                      if (op == muteOperation)
                      {
                          if (edge == Edge::down || edge == Edge::tap)
                          {
                              mute = mute < 0.5f ? 1.0f : 0.0f;
                              muteToggled = true;
                          }

                          return;
                      }

                      if (edge == Edge::none)
                          return;

                      // A tap holds for the block and releases at the next one's start.
                      noteStates[noteOf (op)] = edge == Edge::up ? 0.0f : 1.0f;
                      tapped[op] = edge == Edge::tap;
                  });
    }

    if (muteToggled)
        muteNote.post (mute);

    return mute;
}

} // namespace quillmoor

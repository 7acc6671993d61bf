/*
 * Fills the settings menu with submenus for the MIDI bindings. addTo reads the bindings, the
 * defaults and the learning state once, and takes every text, tick and greyed-out line from them.
 * The items' actions run later, when the user chooses, and act on the settings through a captured
 * pointer.
 */
#include "ui/MidiMenu.h"

namespace MidiMenu
{
namespace
{
using quillmoor::MidiBinding;
using quillmoor::numMidiTargets;

juce::String lineFor (std::size_t target, const MidiBinding& binding)
{
    return nameOf (target) + ": " + describe (binding);
}
} // namespace

juce::String describe (const MidiBinding& binding)
{
    // A negative number means unset, so 0 is a real controller or note. The controller is tested
    // first and hides a note set beside it.
    if (binding.controller >= 0)
        return "CC " + juce::String (binding.controller) + (binding.latching ? ", latching" : "");

    if (binding.note >= 0)
        return "note " + juce::String (binding.note);

    return "nothing";
}

juce::String nameOf (std::size_t target)
{
    return quillmoor::infoOf (quillmoor::parameterOf (target)).name;
}

void addTo (juce::PopupMenu& menu, quillmoor::MidiSettings& settings)
{
    const auto bindings = settings.bindings();
    const auto defaults = quillmoor::MidiBindings::defaults();
    const auto learning = settings.learning();
    auto* s = &settings;

    juce::PopupMenu learn, forget, latching, channel;

    for (std::size_t t = 0; t < numMidiTargets; ++t)
    {
        const auto& binding = bindings.targets[t];
        const auto waiting = learning == t;

        // The waiting target's line is ticked, and choosing it again cancels the learning instead
        // of starting it.
        learn.addItem (waiting ? nameOf (t) + ": waiting for a note or a controller" : lineFor (t, binding),
                       true, waiting, [s, t, waiting] { waiting ? s->cancelLearning() : s->learn (t); });

        // Greyed out while the binding equals its default.
        forget.addItem (lineFor (t, binding), binding != defaults.targets[t], false,
                        [s, t] { s->forget (t); });

        // A foot switch that latches: only an operation's controller can be one.
        if (quillmoor::isOperationTarget (t))
            latching.addItem (lineFor (t, binding), binding.controller >= 0, binding.latching,
                              [s, t, on = !binding.latching] { s->setLatching (t, on); });
    }

    // Channel 0 stands for all of them, so the loop below starts at 1.
    channel.addItem ("Every channel", true, bindings.channel == 0, [s] { s->setChannel (0); });

    for (int c = 1; c <= 16; ++c)
        channel.addItem ("Channel " + juce::String (c), true, bindings.channel == c,
                         [s, c] { s->setChannel (c); });

    // Attached only now that they are filled: addSubMenu takes the menu by value, so items added
    // afterwards would not appear.
    menu.addSubMenu (juce::String::fromUTF8 ("Learn MIDI for\xe2\x80\xa6"), learn);
    menu.addSubMenu (juce::String::fromUTF8 ("Forget MIDI for\xe2\x80\xa6"), forget);
    menu.addSubMenu (juce::String::fromUTF8 ("Latching foot switch for\xe2\x80\xa6"), latching);
    menu.addSubMenu ("MIDI channel", channel);
    menu.addItem ("Reset MIDI to defaults", bindings != defaults, false, [s] { s->reset(); });
}
} // namespace MidiMenu

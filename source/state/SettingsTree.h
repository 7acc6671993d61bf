#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace quillmoor
{

/** The state's "settings" tree, shared by the message thread (the settings menu, MIDI learn)
    and whichever thread the host saves and restores the state on. A ValueTree and its listener
    lists are not thread-safe, so every read and write of the tree, every listener added or
    removed, and the handle's rebinding to a restored tree go through use(), under one lock.
    Listeners are called under it too: nothing they do may wait for another thread. Never from
    the audio thread, which reads what the tree resolves into instead.

    The tree is a child of the parameters' state, whose own listeners (the parameters', flushed
    on the message thread under a lock of the framework's that cannot be taken from here) every
    change of the tree notifies as well: only the message thread changes it in place. A host's
    thread reads it, and rebinds it to a tree that already holds its "settings" child. */
class SettingsTree final
{
public:
    /** Calls use (tree) under the lock and returns what it returns. */
    template <typename Use>
    decltype (auto) use (Use&& useTree)
    {
        const juce::ScopedLock held (lock);
        return useTree (tree);
    }

private:
    juce::CriticalSection lock;
    juce::ValueTree tree;
};

} // namespace quillmoor

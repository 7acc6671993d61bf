#pragma once

#include <juce_events/juce_events.h>

#include "JuceCompat.h"

#include <functional>

namespace testsupport
{
// Runs the message thread's queue until `done` says so. JUCE's runDispatchLoop cannot serve
// more than one test in a process: once stopDispatchLoop has been called, every later call
// returns at once.
inline void runMessagesUntil (const std::function<bool()>& done)
{
    while (!done())
        if (!compat::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Runs the message thread's queue for a while, for what its timers pass on.
inline void runMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    runMessagesUntil ([end] { return juce::Time::getMillisecondCounter() >= end; });
}
} // namespace testsupport

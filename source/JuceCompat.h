#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

// The few things that Debian's JUCE 7.0.5 and JUCE 8 spell differently, bridged in one place so
// that the rest of the code reads the same on both.

namespace juce
{
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace detail
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce

namespace compat
{
// Runs one message of the Linux message queue, as JUCE's own plug-in clients do; the public
// runDispatchLoopUntil exists only when JUCE_MODAL_LOOPS_PERMITTED is on, which this build
// leaves off. Returns false when there was nothing to run.
inline bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::detail::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
#else
    return juce::dispatchNextMessageOnSystemQueue (returnIfNoPendingMessages);
#endif
}

// Fonts measured as JUCE 7 measures them. JUCE 8's FontOptions default to its portable metrics,
// which place text differently; the window's layout and pixels stay as drawn on JUCE 7.
inline juce::Font font (const juce::Typeface::Ptr& face, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (
        juce::FontOptions (face).withHeight (height).withMetricsKind (juce::TypefaceMetricsKind::legacy));
#else
    juce::Font font (face);
    font.setHeight (height);
    return font;
#endif
}

// The default sans-serif face.
inline juce::Font font (float height, int styleFlags = juce::Font::plain)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (juce::Font::getDefaultSansSerifFontName(), height, styleFlags)
                           .withMetricsKind (juce::TypefaceMetricsKind::legacy));
#else
    return juce::Font (height, styleFlags);
#endif
}
} // namespace compat

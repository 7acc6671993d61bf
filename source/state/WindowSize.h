#pragma once

/** The sizes the plug-in's window may have: the processor remembers and restores only these,
    and the window's constrainer keeps every resize within them. */
namespace WindowSize
{
// Nothing larger is a window size any host or display can show.
inline constexpr int maximum = 16384;

// Half the panel's native 480 pixels: its buttons are still 55 pixels across and its labels
// legible. Only resizes are held to it; a remembered smaller size opens as it was saved.
inline constexpr int usableMinimum = 240;

/** Whether a width or height is one a window can have: 1 to `maximum` pixels. */
constexpr bool isPossible (int dimension) noexcept
{
    return dimension >= 1 && dimension <= maximum;
}
} // namespace WindowSize

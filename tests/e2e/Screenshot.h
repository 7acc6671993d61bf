#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace e2e
{

// A screen dump in X's window dump format (xwd), as Xvfb's true-colour screens write it.
class Screenshot
{
public:
    static std::optional<Screenshot> load (const juce::File& file, juce::String& error);

    int width() const { return w; }
    int height() const { return h; }

    // 0xRRGGBB; black outside the picture.
    std::uint32_t pixel (int x, int y) const;

private:
    int w = 0, h = 0;
    std::vector<std::uint32_t> pixels;
};

} // namespace e2e

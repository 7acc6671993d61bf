/*
 * Turns an X window dump into a grid of 0xRRGGBB values that tests can query by coordinate. The
 * loader reads the header as big-endian 32-bit words, refuses a layout it can't decode or a file
 * too short for the picture it claims, and only then converts the pixels row by row. A refusal
 * fills the caller's error text and returns nothing, so a Screenshot that was returned holds width
 * times height pixels.
 */
#include "Screenshot.h"

namespace e2e
{

namespace
{
std::uint32_t bigEndian (const std::uint8_t* data)
{
    // Each byte is widened before it is shifted; as a plain int, a top byte of 0x80 or more would
    // run into the sign bit.
    return (std::uint32_t (data[0]) << 24) | (std::uint32_t (data[1]) << 16) |
           (std::uint32_t (data[2]) << 8) | data[3];
}

int lowestBit (std::uint32_t mask)
{
    // A mask of 0x00ff00 gives 8. A zero mask gives 0, where the loop would otherwise never end.
    int shift = 0;

    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }

    return shift;
}
} // namespace

std::optional<Screenshot> Screenshot::load (const juce::File& file, juce::String& error)
{
    juce::MemoryBlock block;

    // The last word read below is field 19, which ends at byte 80, so 100 bytes cover them all.
    if (!file.loadFileAsData (block) || block.getSize() < 100)
    {
        error = file.getFullPathName() + ": no screen dump";
        return std::nullopt;
    }

    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    const auto field = [data] (int index) { return bigEndian (data + 4 * index); };

    const auto headerSize = field (0), version = field (1), format = field (2);
    const auto width = field (4), height = field (5), byteOrder = field (7);
    const auto bitsPerPixel = field (11), bytesPerLine = field (12);
    const auto redMask = field (14), greenMask = field (15), blueMask = field (16), colours = field (19);

    // Version 7, ZPixmap, true colour at 24 or 32 bits per pixel: what Xvfb's 24-bit screen gives.
    // Xvfb packs 24-bit pixels into three bytes, so the step comes from bits per pixel, not the depth.
    if (version != 7 || format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width > 16384 ||
        height > 16384)
    {
        error = file.getFullPathName() + ": unsupported screen dump";
        return std::nullopt;
    }

    const auto offset = static_cast<size_t> (headerSize) + static_cast<size_t> (colours) * 12;
    const auto bytesPerPixel = bitsPerPixel / 8;

    if (block.getSize() < offset + static_cast<size_t> (bytesPerLine) * height ||
        bytesPerLine < width * bytesPerPixel)
    {
        error = file.getFullPathName() + ": screen dump cut short";
        return std::nullopt;
    }

    Screenshot shot;
    shot.w = static_cast<int> (width);
    shot.h = static_cast<int> (height);
    shot.pixels.resize (static_cast<size_t> (width) * height);

    for (std::uint32_t y = 0; y < height; ++y)
    {
        const auto* row = data + offset + static_cast<size_t> (y) * bytesPerLine;

        for (std::uint32_t x = 0; x < width; ++x)
        {
            const auto* p = row + x * bytesPerPixel;
            std::uint32_t value = 0;

            // With byteOrder 0 the first byte is the lowest: 33 22 11 becomes 0x112233, and any
            // other value reads the same bytes as 0x332211.
            for (std::uint32_t b = 0; b < bytesPerPixel; ++b)
                value |= std::uint32_t (byteOrder == 0 ? p[b] : p[bytesPerPixel - 1 - b]) << (8 * b);

            const auto channel = [value] (std::uint32_t mask)
            { return ((value & mask) >> lowestBit (mask)) & 0xff; };
            shot.pixels[static_cast<size_t> (y) * width + x] =
                (channel (redMask) << 16) | (channel (greenMask) << 8) | channel (blueMask);
        }
    }

    return shot;
}

std::uint32_t Screenshot::pixel (int x, int y) const
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 0;

    return pixels[static_cast<size_t> (y) * static_cast<size_t> (w) + static_cast<size_t> (x)];
}

} // namespace e2e

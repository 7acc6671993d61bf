#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmoor::fuzz
{

/** Reads a fuzzer's bytes front to back; past the end every read gives zero. */
class Input
{
public:
    Input (const std::uint8_t* bytes, std::size_t count) noexcept : data (bytes), size (count) {}

    bool exhausted() const noexcept { return offset >= size; }

    std::uint8_t take() noexcept { return exhausted() ? 0 : data[offset++]; }

    std::uint16_t take16() noexcept
    {
        const auto low = take();
        return static_cast<std::uint16_t> (low | (take() << 8));
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset = 0;
};

} // namespace quillmoor::fuzz

#pragma once

#include <cstdint>

namespace quillmoor
{

/** The song as a block last found it: its tempo in quarter notes a minute and its meter, a tempo
    of 0 when there was no song. Aligned to its size, so that one instruction hands it over. */
struct alignas (8) SongMeter
{
    float quartersPerMinute = 0.0f;
    std::int16_t numerator = 0;
    std::int16_t denominator = 0;
};

} // namespace quillmoor

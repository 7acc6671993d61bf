#pragma once

namespace quillmoor
{

/** Audio thread: puts 0 in place of every infinity and NaN among a channel's samples, before
    anything plays or records them. Even a loop that only plays rewrites what it reads with 0
    times the input, so one such sample from the host would sound in it for ever. */
void zeroNonFinite (float* samples, int numSamples) noexcept;

} // namespace quillmoor

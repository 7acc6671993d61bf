#pragma once

namespace quillmoor
{

/** What the saved state keeps of the loop: the setting "Keep loop with project", kept in the
    "settings" element (as "keepLoop") only when it is not the default. */
enum class KeepLoop
{
    off = 0,
    loop = 1, // the default
    loopAndHistory = 2
};

} // namespace quillmoor

// libjack's own messages, dropped while a QuietJack lives and printed again after.

#include "standalone/QuietJack.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
using Callback = void (*) (const char*);

// libjack's current error and information callbacks, or nothing without libjack.
std::optional<std::pair<Callback, Callback>> jackCallbacks (void* library)
{
    auto* error = reinterpret_cast<Callback*> (dlsym (library, "jack_error_callback"));
    auto* info = reinterpret_cast<Callback*> (dlsym (library, "jack_info_callback"));

    if (error == nullptr || info == nullptr)
        return std::nullopt;

    return std::pair{ *error, *info };
}
} // namespace

TEST (QuietJack, DropsLibjacksMessagesWhileItLivesAndLetsThemBackAfter)
{
    auto* library = dlopen ("libjack.so.0", RTLD_LAZY);

    if (library == nullptr)
        GTEST_SKIP() << "no libjack here";

    const auto before = jackCallbacks (library);
    ASSERT_TRUE (before.has_value());

    std::optional<std::pair<Callback, Callback>> during;

    {
        const quillmoor::standalone::QuietJack quiet;
        during = jackCallbacks (library);
    }

    // Left loaded, as JUCE and the Standalone leave it.
    const auto after = jackCallbacks (library);

    ASSERT_TRUE (during && after);
    EXPECT_NE (during->first, before->first);
    EXPECT_NE (during->second, before->second);
    EXPECT_EQ (after->first, before->first);
    EXPECT_EQ (after->second, before->second);
}

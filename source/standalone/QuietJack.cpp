#include "standalone/QuietJack.h"

#include <initializer_list>

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace quillmoor::standalone
{

#if defined(__linux__)
namespace
{
void dropMessage (const char*) {}
} // namespace
#endif

QuietJack::QuietJack()
{
#if defined(__linux__)
    // The library JUCE opens (the same object: a second dlopen of it is the first).
    for (const auto* name : { "libjack.so.0", "libjack.so" })
        if (library == nullptr)
            library = dlopen (name, RTLD_LAZY);

    if (library == nullptr)
        return;

    setError = reinterpret_cast<SetFunction> (dlsym (library, "jack_set_error_function"));
    setInfo = reinterpret_cast<SetFunction> (dlsym (library, "jack_set_info_function"));

    for (auto* set : { setError, setInfo })
        if (set != nullptr)
            set (dropMessage);
#endif
}

QuietJack::~QuietJack()
{
#if defined(__linux__)
    // Null restores libjack's own printing. The library stays loaded, as JUCE keeps it: what its
    // constructors allocated would be lost with it.
    for (auto* set : { setError, setInfo })
        if (set != nullptr)
            set (nullptr);
#endif
}

} // namespace quillmoor::standalone

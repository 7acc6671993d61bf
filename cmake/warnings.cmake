# Strict warnings for the project's own code. JUCE's headers trip GCC's dangling-pointer
# analysis, so nothing here turns warnings into errors for code that includes them.
add_library(quillmoor_warnings INTERFACE)
target_compile_options(quillmoor_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall -Wextra -Wshadow -Wconversion -Wsign-conversion>
    $<$<CXX_COMPILER_ID:MSVC>:/W4>)

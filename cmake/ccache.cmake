# A compiler cache speeds up rebuilds on developer machines; CI works without it.
find_program(QUILLMOOR_CCACHE ccache)
find_program(QUILLMOOR_ENV env)
if(QUILLMOOR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${QUILLMOOR_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${QUILLMOOR_CCACHE}")

    # ccache caches a compile that uses a precompiled header (cmake/precompiled-headers.cmake)
    # only when it may overlook what it can't see through the header: the macros the header
    # defines, and the time macros. The latter also lets it cache JUCE's core module, which reads
    # __DATE__ and __TIME__ for Time::getCompilationDate() (nothing here calls it) and would
    # otherwise be compiled afresh in every new tree. Both are added to the sloppiness already
    # configured, for C++. A header, hundreds of megabytes, is hashed once per build rather than
    # once per file that uses it (the inode cache).
    execute_process(COMMAND "${QUILLMOOR_CCACHE}" --get-config sloppiness
        OUTPUT_VARIABLE quillmoor_sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(QUILLMOOR_ENV AND NOT failed)
        string(REGEX REPLACE "[ ,]+" ";" quillmoor_sloppiness "${quillmoor_sloppiness}")
        list(APPEND quillmoor_sloppiness pch_defines time_macros)
        list(REMOVE_DUPLICATES quillmoor_sloppiness)
        list(REMOVE_ITEM quillmoor_sloppiness "")
        list(JOIN quillmoor_sloppiness "," quillmoor_sloppiness)
        set(CMAKE_CXX_COMPILER_LAUNCHER
            "${QUILLMOOR_ENV};CCACHE_SLOPPINESS=${quillmoor_sloppiness};CCACHE_INODECACHE=1;${QUILLMOOR_CCACHE}")
    endif()
endif()

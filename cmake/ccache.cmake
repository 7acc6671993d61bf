# A compiler cache speeds up rebuilds on developer machines; CI works without it.
find_program(QUILLMOOR_CCACHE ccache)
if(QUILLMOOR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${QUILLMOOR_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${QUILLMOOR_CCACHE}")
endif()

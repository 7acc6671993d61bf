# Installs like a distribution's plug-ins (`cmake --install`, relative to CMAKE_INSTALL_PREFIX)
# and packages the same files for Debian (`cpack` in the build tree).
include(GNUInstallDirs)

# Hosts look for bundles in lib/vst3 and lib/lv2 under /usr and /usr/local, literally: not in the
# multiarch library folder that CMAKE_INSTALL_LIBDIR may name.
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Quillmoor_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Quillmoor_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
    DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
# CLAP hosts search lib/clap likewise; the CLAP is one file.
if(QUILLMOOR_CLAP_BUILT)
    install(TARGETS Quillmoor_CLAP LIBRARY DESTINATION lib/clap)
endif()
install(TARGETS Quillmoor_Standalone quillmoor-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The bundles' modules are copied as files: a host loads them, nothing runs them, so they are
# not executable. `install/strip` (and the package) strip the programs; the modules are stripped
# here, and both lose the compiler's notes, as Debian strips shared objects and programs.
install(CODE "set(quillmoor_strip \"${CMAKE_STRIP}\")\nset(quillmoor_bindir \"${CMAKE_INSTALL_BINDIR}\")")
install(CODE [[
    file(GLOB_RECURSE quillmoor_modules
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/Quillmoor.vst3/*.so"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/Quillmoor.lv2/*.so"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/clap/*.clap")
    file(CHMOD ${quillmoor_modules} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

    if(CMAKE_INSTALL_DO_STRIP)
        foreach(module IN LISTS quillmoor_modules)
            execute_process(
                COMMAND "${quillmoor_strip}" --strip-unneeded --remove-section=.comment --remove-section=.note "${module}"
                COMMAND_ERROR_IS_FATAL ANY)
        endforeach()

        foreach(program Quillmoor quillmoor-render)
            execute_process(
                COMMAND "${quillmoor_strip}" --remove-section=.comment --remove-section=.note
                    "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${quillmoor_bindir}/${program}"
                COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]])

install(FILES packaging/org.fenwater.quillmoor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/org.fenwater.quillmoor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The package's name, lower case (CMAKE_INSTALL_DOCDIR would take the project's).
set(QUILLMOOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillmoor)
# The installed README says what is installed where; the repository's is about building.
install(FILES packaging/README.md packaging/copyright LICENSE DESTINATION ${QUILLMOOR_DOC_DIR})
install(DIRECTORY docs DESTINATION ${QUILLMOOR_DOC_DIR})
install(FILES demo/performance.txt DESTINATION ${QUILLMOOR_DOC_DIR}/demo)

# Debian's changelog, compressed as Debian compresses it (no name, no time stamp).
set(quillmoor_changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
add_custom_command(OUTPUT "${quillmoor_changelog}"
    COMMAND gzip -9nc "${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog" > "${quillmoor_changelog}"
    DEPENDS packaging/changelog VERBATIM)
add_custom_target(quillmoor_changelog ALL DEPENDS "${quillmoor_changelog}")
install(FILES "${quillmoor_changelog}" DESTINATION ${QUILLMOOR_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VENDOR "Fenwater")
set(CPACK_PACKAGE_CONTACT "Fenwater <quillmoor@fenwater.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Fenwater <quillmoor@fenwater.example>")
if(QUILLMOOR_CLAP_BUILT)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live audio looper plug-in (VST3, LV2, CLAP and Standalone)")
else()
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live audio looper plug-in (VST3, LV2 and Standalone)")
endif()
set(CPACK_PACKAGE_DESCRIPTION
    "Records a loop from the incoming audio on up to two channels and lets the\nperformer overdub, multiply, retrigger, undo, redo, mute and reset it, from\nits window, from host automation or from MIDI notes and controllers.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://fenwater.example")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees only what the binaries link (ALSA and freetype among them); JUCE opens these
# with dlopen when it needs them: the X11 libraries and extensions for the windows, JACK for audio.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1, libxss1, libjack-jackd2-0 | libjack0")
include(CPack)

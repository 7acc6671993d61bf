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

install(FILES packaging/org.fenwater.quillmoor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/org.fenwater.quillmoor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The package's name, lower case (CMAKE_INSTALL_DOCDIR would take the project's).
set(QUILLMOOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillmoor)
install(FILES README.md LICENSE DESTINATION ${QUILLMOOR_DOC_DIR})
install(DIRECTORY docs DESTINATION ${QUILLMOOR_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VENDOR "Fenwater")
set(CPACK_PACKAGE_CONTACT "Fenwater")
if(QUILLMOOR_CLAP_BUILT)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live audio looper plug-in (VST3, LV2, CLAP and Standalone)")
else()
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live audio looper plug-in (VST3, LV2 and Standalone)")
endif()
set(CPACK_PACKAGE_DESCRIPTION
    "Records a loop from the incoming audio on up to two channels and lets the performer overdub, multiply, retrigger, undo, redo, mute and reset it, from its window, from host automation or from MIDI notes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://fenwater.example")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees only what the binaries link; JUCE opens these with dlopen when it needs
# them: the X11 libraries and extensions for the windows, JACK and ALSA for audio, freetype for text.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1, libxss1, libjack-jackd2-0 | libjack0, libasound2t64 | libasound2, libfreetype6")
include(CPack)

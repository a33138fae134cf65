# Where `cmake --install` puts the player under its prefix, and the Debian
# package CPack makes of the same files (`cpack -G DEB` in the build folder).

include(GNUInstallDirs)

# The manual page names the version it describes; it must be the project's,
# like --version's and the package's.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS doc/vimbra.1)
file(STRINGS doc/vimbra.1 VIMBRA_MANUAL_TITLE REGEX "^\\.TH ")
string(FIND "${VIMBRA_MANUAL_TITLE}" "\"vimbra ${PROJECT_VERSION}\"" VIMBRA_MANUAL_VERSION_AT)
if(VIMBRA_MANUAL_VERSION_AT EQUAL -1)
  message(FATAL_ERROR "doc/vimbra.1 does not describe vimbra ${PROJECT_VERSION}: update its .TH line")
endif()

# Manual pages are installed compressed, as man and Debian expect them.
find_program(VIMBRA_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/vimbra.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/doc/vimbra.1 vimbra.1
  COMMAND ${VIMBRA_GZIP} -9nf vimbra.1
  DEPENDS doc/vimbra.1
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  VERBATIM)
add_custom_target(manual ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/vimbra.1.gz)

# The release history, in Debian's changelog form (the package is native:
# its version has no Debian revision, so the name is changelog.gz).
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/doc/changelog changelog
  COMMAND ${VIMBRA_GZIP} -9nf changelog
  DEPENDS doc/changelog
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

install(TARGETS vimbra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vimbra.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES app/vimbra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES app/vimbra.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
install(DIRECTORY demo/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/demo)
# A show on a screen of its own: a systemd user unit and the autostart entry
# that starts it at login (the README's worked example).
install(FILES examples/vimbra-show.service examples/vimbra-show.desktop
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/screen-of-its-own)
# doc/copyright is the license in Debian's machine-readable form.
install(FILES doc/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME vimbra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "presentation player for scripts of pictures and sounds")
set(CPACK_PACKAGE_DESCRIPTION
  "Vimbra plays a presentation script, a plain text file whose lines name\n\
JPEG, BMP and GIF pictures, wave sounds and MIDI files, in one window: each\n\
picture for its hold time, each sound started as its line is reached.\n\
vimbra --check finds what would end a show early before it is given.")
# The project has no mail address of its own: ".invalid" says so plainly and
# is a host name lintian accepts, where "localhost" is an error. Whoever
# publishes the package sets theirs.
set(VIMBRA_PACKAGE_CONTACT "Vimbra maintainers <maintainers@vimbra.invalid>" CACHE STRING
    "The Maintainer field of the Debian package")
# A build folder configured before keeps the old default in its cache.
if(VIMBRA_PACKAGE_CONTACT STREQUAL "Vimbra maintainers <vimbra@localhost>")
  set_property(CACHE VIMBRA_PACKAGE_CONTACT PROPERTY VALUE "Vimbra maintainers <maintainers@vimbra.invalid>")
endif()
set(CPACK_PACKAGE_CONTACT "${VIMBRA_PACKAGE_CONTACT}")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The libraries the binary links come from dpkg-shlibdeps; the rest are
# loaded while it runs and no linker records them: the sound library (bound
# at the first sound), Qt's platform plugins and a General MIDI soundfont.
find_program(VIMBRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VIMBRA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): a Debian package made here lacks the Qt libraries in its dependencies")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-mixer-2.0-0, qt6-qpa-plugins, timgm6mb-soundfont | fluid-soundfont-gm")
# Qt's Wayland plugin: without it the player runs through XWayland on a
# Wayland desktop, which works, but scales blurred and sizes less well.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)

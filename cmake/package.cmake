# `cpack -G DEB` in the build folder makes sollumo_<version>_amd64.deb from
# exactly what `cmake --install` puts under /usr, plus the two files Debian
# wants in every package's documentation folder. Dependencies are the shared
# libraries of the installed binaries (dpkg-shlibdeps) and the packages the
# player needs at run time without linking them: decoders, output, the
# Tahoma face and the Wayland platform plugin (scripts/packages/runtime.txt).
# It recommends GStreamer's PulseAudio output (scripts/packages/recommends.txt)
# and keeps the ALSA output for machines without a sound server.

set(SOLLUMO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/sollumo)

# Debian's own files go only into the package: a plain `cmake --install`
# into a home folder has no use for them.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(sollumo_package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${SOLLUMO_DOC_DIR} COMPONENT debian EXCLUDE_FROM_ALL)

# The package names of one list of scripts/packages/, joined for a control field.
function(sollumo_package_list file out)
  set(list_file ${PROJECT_SOURCE_DIR}/scripts/packages/${file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines)
  set(packages)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(REGEX MATCHALL "[^ \t]+" names "${line}")
    list(APPEND packages ${names})
  endforeach()
  list(JOIN packages ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
sollumo_package_list(runtime.txt SOLLUMO_RUNTIME_DEPENDS)
sollumo_package_list(recommends.txt SOLLUMO_RECOMMENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sollumo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Sollumo developers <sollumo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small audio player with a playlist tree")
set(CPACK_PACKAGE_DESCRIPTION [[
Sollumo is a small audio player with a single window. Keep your audio
files in a playlist tree, pick a track with the mouse or the keyboard,
and it starts playing at once: play, pause, stop, a progress bar and a
countdown of the remaining time. The playlist is a plain text file.

It plays through the desktop's sound server (PulseAudio, or PipeWire
with its PulseAudio-compatible server), and straight through ALSA on a
machine without one.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installed with the final prefix below a staging folder, so that the menu
# entry names /usr/bin/sollumo-launch and not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# One package holding the default install and Debian's files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# "Unspecified" is the component of every install rule that names none.
set(CPACK_COMPONENTS_ALL Unspecified debian)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME sollumo)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${SOLLUMO_RUNTIME_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${SOLLUMO_RECOMMENDS}")

include(CPack)

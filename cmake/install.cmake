# What `cmake --install` puts under the prefix: the player, its default working
# folder, the icon, the menu entry, the AppStream metadata, the launcher the
# menu entry runs and the manual page of both. Parts that are not in the tree
# (yet) are left out.
include(GNUInstallDirs)

set(SOLLUMO_APP_ID org.sollumo.sollumo)
set(SOLLUMO_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/sollumo)
set(SOLLUMO_LAUNCHER_NAME sollumo-launch)

if(TARGET sollumo)
  install(TARGETS sollumo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(EXISTS ${PROJECT_SOURCE_DIR}/Resource)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/Resource DESTINATION ${SOLLUMO_SHARE_DIR})
endif()

foreach(size IN ITEMS 16 24 32 48 128 256)
  set(icon ${PROJECT_SOURCE_DIR}/resources/icons/sollumo-${size}.png)
  if(EXISTS ${icon})
    install(FILES ${icon}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${SOLLUMO_APP_ID}.png)
  endif()
endforeach()

# The launcher finds the player beside itself and the folder it copies from relative to
# itself, so an installed tree keeps working when moved as a whole.
file(RELATIVE_PATH SOLLUMO_DATA_FROM_BIN
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/sollumo)
configure_file(${PROJECT_SOURCE_DIR}/packaging/sollumo-launcher.in
               ${PROJECT_BINARY_DIR}/packaging/${SOLLUMO_LAUNCHER_NAME} @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/${SOLLUMO_LAUNCHER_NAME}
        DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are read compressed; -n keeps the build's time out of them.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/sollumo.1.gz ${PROJECT_BINARY_DIR}/packaging/${SOLLUMO_LAUNCHER_NAME}.1.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/sollumo.1 > ${PROJECT_BINARY_DIR}/packaging/sollumo.1.gz
  COMMAND printf ".so man1/sollumo.1\\n" | gzip -9nc > ${PROJECT_BINARY_DIR}/packaging/${SOLLUMO_LAUNCHER_NAME}.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/sollumo.1
  VERBATIM)
add_custom_target(sollumo_manual_pages ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/sollumo.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/sollumo.1.gz ${PROJECT_BINARY_DIR}/packaging/${SOLLUMO_LAUNCHER_NAME}.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

configure_file(${PROJECT_SOURCE_DIR}/packaging/${SOLLUMO_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/${SOLLUMO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${SOLLUMO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The menu entry names the launcher by its absolute path, which is known only
# when installing (`cmake --install --prefix` may choose another prefix).
install(CODE "
  set(SOLLUMO_APP_ID [[${SOLLUMO_APP_ID}]])
  set(SOLLUMO_ENTRY_TEMPLATE [[${PROJECT_SOURCE_DIR}/packaging/${SOLLUMO_APP_ID}.desktop.in]])
  set(SOLLUMO_ENTRY_STAGING [[${PROJECT_BINARY_DIR}/packaging/installed]])
  set(SOLLUMO_LAUNCHER_REL [[${CMAKE_INSTALL_BINDIR}/${SOLLUMO_LAUNCHER_NAME}]])
  set(SOLLUMO_APPLICATIONS_REL [[${CMAKE_INSTALL_DATADIR}/applications]])
  include([[${PROJECT_SOURCE_DIR}/cmake/install-desktop-entry.cmake]])
")

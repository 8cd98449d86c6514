# Runs at install time (from install(CODE) in install.cmake), where
# CMAKE_INSTALL_PREFIX is the prefix actually installed to. Writes the menu
# entry with the launcher's absolute path and installs it; DESTDIR is added by
# file(INSTALL) and so never ends up in the entry.

if(IS_ABSOLUTE "${SOLLUMO_LAUNCHER_REL}")
  set(launcher "${SOLLUMO_LAUNCHER_REL}")
else()
  set(launcher "${CMAKE_INSTALL_PREFIX}/${SOLLUMO_LAUNCHER_REL}")
endif()
if(IS_ABSOLUTE "${SOLLUMO_APPLICATIONS_REL}")
  set(applications "${SOLLUMO_APPLICATIONS_REL}")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${SOLLUMO_APPLICATIONS_REL}")
endif()

# Exec quoting of desktop entries: a path with a reserved character is
# put in double quotes, with \ " ` $ escaped by a backslash; the string escape
# of the file format then doubles every backslash, and % is written %%.
if(launcher MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${launcher}")
  set(quoted "\"${quoted}\"")
else()
  set(quoted "${launcher}")
endif()
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" SOLLUMO_ENTRY_EXEC "${quoted}")

# One staging folder per destination: installs to two prefixes at once (tests
# running side by side) must not hand each other their entries.
string(MD5 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(staged "${SOLLUMO_ENTRY_STAGING}/${key}/${SOLLUMO_APP_ID}.desktop")
configure_file("${SOLLUMO_ENTRY_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${staged}")
file(REMOVE_RECURSE "${SOLLUMO_ENTRY_STAGING}/${key}")

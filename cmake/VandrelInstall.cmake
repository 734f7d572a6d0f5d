# Install rules: the programs in bin/, the engine library in a private library folder, the
# shipped files in share/vandrel, and what a Linux desktop and systemd look for.
include(GNUInstallDirs)

set(VANDREL_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/vandrel)
set(VANDREL_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vandrel)

# An installed program finds its files from its own folder, so the installation can move as a
# whole (a DESTDIR, a prefix of one's own) and never needs LD_LIBRARY_PATH.
file(RELATIVE_PATH VANDREL_BIN_TO_DATA ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${VANDREL_INSTALL_DATADIR})
file(RELATIVE_PATH VANDREL_BIN_TO_LIBRARY ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${VANDREL_INSTALL_LIBDIR})
set_property(SOURCE ${PROJECT_SOURCE_DIR}/data/ProgramFolder.cpp ${PROJECT_SOURCE_DIR}/data/ComponentFactory.cpp
  DIRECTORY ${PROJECT_SOURCE_DIR}/data
  APPEND PROPERTY COMPILE_DEFINITIONS
  VANDREL_INSTALLED_DATA_DIR="${VANDREL_BIN_TO_DATA}"
  VANDREL_INSTALLED_LIBRARY_DIR="${VANDREL_BIN_TO_LIBRARY}")

# The desktop program is "Vandrel" in its program folder and "vandrel" on the PATH.
install(PROGRAMS $<TARGET_FILE:Vandrel> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vandrel)
install(TARGETS vandrel-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS VandrelProcess LIBRARY DESTINATION ${VANDREL_INSTALL_LIBDIR})

# Read by every user's first start, which copies them into the user's own program folder.
install(FILES
  ${VANDREL_PROGRAM_DIR}/SettingsDB.mdb ${VANDREL_PROGRAM_DIR}/BounceDB.mdb ${VANDREL_PROGRAM_DIR}/Email.mdb
  ${PROJECT_SOURCE_DIR}/resources/vandrel.ini ${PROJECT_SOURCE_DIR}/resources/oauth-providers.json
  DESTINATION ${VANDREL_INSTALL_DATADIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/HelpFiles DESTINATION ${VANDREL_INSTALL_DATADIR})

# Desktop entry, icons and the software centre's description.
set(VANDREL_EXEC vandrel)
configure_file(${PROJECT_SOURCE_DIR}/resources/vandrel.desktop.in ${CMAKE_BINARY_DIR}/install/vandrel.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/vandrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/vandrel-48.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME vandrel.png)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/vandrel-256.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME vandrel.png)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/vandrel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/org.vandrel.vandrel.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# systemd user units: a check every 30 minutes, enabled by each user who wants it.
configure_file(${PROJECT_SOURCE_DIR}/resources/systemd/vandrel-check.service.in
  ${CMAKE_BINARY_DIR}/install/vandrel-check.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/vandrel-check.service
  ${PROJECT_SOURCE_DIR}/resources/systemd/vandrel-check.timer
  DESTINATION lib/systemd/user)

# Man pages. vandrel-check(1) is made from its own --help, so the two cannot differ.
install(FILES ${PROJECT_SOURCE_DIR}/resources/man/vandrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
find_program(HELP2MAN_EXECUTABLE help2man)
if(HELP2MAN_EXECUTABLE)
  set(page ${CMAKE_BINARY_DIR}/install/vandrel-check.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${HELP2MAN_EXECUTABLE} --no-info --no-discard-stderr
            --version-string=${PROJECT_VERSION} --section=1
            "--name=check the bounce mailboxes of Vandrel's accounts without a desktop"
            --include=${PROJECT_SOURCE_DIR}/resources/man/vandrel-check.h2m
            --output=${page} $<TARGET_FILE:vandrel-check>
    DEPENDS vandrel-check ${PROJECT_SOURCE_DIR}/resources/man/vandrel-check.h2m
    COMMENT "Writing the man page vandrel-check(1) from --help"
    VERBATIM)
  add_custom_target(VandrelManPages ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: vandrel-check(1) is neither made nor installed")
endif()

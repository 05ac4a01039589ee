# What `cmake --install` puts in place: the two commands, the help, and on
# Linux the desktop's files (menu entry, icons, metainfo, manual pages,
# completion). Never the tests or the benchmarks.
include(GNUInstallDirs)

# The desktop's name for the program: menu entry, icons and metainfo.
set(KORVANOTE_APP_ID org.korvanote.Korvanote)
set(KORVANOTE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/korvanote)

# The Windows build is packaged by tools/package-windows.sh instead.
if(WIN32)
  return()
endif()

if(TARGET korvanote)
  # The program finds its installed help from its own folder, wherever the
  # installation was moved to.
  file(RELATIVE_PATH data_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_FULL_DATADIR}/korvanote)
  target_compile_definitions(korvanote_window PRIVATE KORVANOTE_DATA_FROM_BIN="${data_from_bin}")
  target_compile_definitions(korvanote PRIVATE KORVANOTE_DESKTOP_ID="${KORVANOTE_APP_ID}")

  # Lowercase once installed, as commands are on Linux.
  install(PROGRAMS $<TARGET_FILE:korvanote> DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME korvanote)
  install(FILES "${KORVANOTE_HELP_DIR}/${KORVANOTE_HELP_NAME}" DESTINATION ${KORVANOTE_DATA_DIR})
  install(FILES ${KORVANOTE_HELP_PAGES} DESTINATION ${KORVANOTE_DATA_DIR}/aide)
endif()
install(TARGETS korvanote-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The licence goes with every copy. The Debian package says it in its own
# copyright file, where a second copy would be one too many.
option(KORVANOTE_INSTALL_LICENSE "Install LICENSE in share/doc/korvanote" ON)
if(KORVANOTE_INSTALL_LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvanote)
endif()

if(UNIX AND NOT APPLE)
  add_subdirectory(${PROJECT_SOURCE_DIR}/resources/linux ${PROJECT_BINARY_DIR}/resources/linux)
endif()

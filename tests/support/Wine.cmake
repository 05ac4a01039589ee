# The Windows programs run under Wine, in a Wine prefix of the build tree's
# own that every test run makes afresh: a first test (a fixture) creates it,
# the others wait for it. Without Mono and Gecko, which Wine would otherwise
# offer to download, and without Wine's debugging chatter, but for its
# errors: a test that fails says what Wine said.
find_program(KORVANOTE_WINE wine REQUIRED)
find_program(KORVANOTE_WINEBOOT wineboot REQUIRED)
find_program(KORVANOTE_WINESERVER wineserver REQUIRED)
# add_test(COMMAND <target>) runs the target's program through it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANOTE_WINE})
set(KORVANOTE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(KORVANOTE_WINE_ENVIRONMENT
  WINEPREFIX=${KORVANOTE_WINE_PREFIX} WINEDEBUG=-all,err+all WINEDLLOVERRIDES=mscoree,mshtml=)

add_test(NAME windows_wine_prefix
  COMMAND ${CMAKE_COMMAND} -DPREFIX=${KORVANOTE_WINE_PREFIX}
          -DWINEBOOT=${KORVANOTE_WINEBOOT} -DWINESERVER=${KORVANOTE_WINESERVER}
          -P ${CMAKE_CURRENT_LIST_DIR}/WinePrefix.cmake)
set_tests_properties(windows_wine_prefix PROPERTIES
  FIXTURES_SETUP wine_prefix LABELS windows TIMEOUT 180
  ENVIRONMENT "${KORVANOTE_WINE_ENVIRONMENT}")

# korvanote_under_wine(TEST): TEST runs in the run's Wine prefix. The tests
# take turns: the window's tests end Wine's server, which must not outlive
# their X display, and with it every program of the prefix.
function(korvanote_under_wine test)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine_prefix)
  set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK wine_server)
  set_property(TEST ${test} APPEND PROPERTY LABELS windows)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${KORVANOTE_WINE_ENVIRONMENT})
endfunction()

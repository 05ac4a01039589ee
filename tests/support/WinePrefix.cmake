# Makes a fresh Wine prefix at PREFIX and waits until Wine has finished
# setting it up.
#   cmake -DPREFIX=... -DWINEBOOT=... -DWINESERVER=... -P WinePrefix.cmake
execute_process(COMMAND ${WINESERVER} -k ERROR_QUIET OUTPUT_QUIET)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${WINEBOOT} -i RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wineboot -i failed (${result}):\n${errors}")
endif()
execute_process(COMMAND ${WINESERVER} -w)
if(NOT EXISTS ${PREFIX}/drive_c/windows/system32)
  message(FATAL_ERROR "no Wine prefix at ${PREFIX}:\n${errors}")
endif()

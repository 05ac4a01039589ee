# Configures the SaltCheck project with one salt set to VALUE and checks the
# outcome: with EXPECT_ERROR, the configure must fail and print it; with
# EXPECT_BYTES, it must succeed and the header must hold those bytes.
#   cmake -DSALT=KORVANOTE_SALT_A -DVALUE=... -DBINARY=... -DKORVANOTE_SOURCE_DIR=...
#         [-DEXPECT_ERROR=...] [-DEXPECT_BYTES=...] -P Run.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${BINARY} --fresh
          -DKORVANOTE_SOURCE_DIR=${KORVANOTE_SOURCE_DIR} "-D${SALT}=${VALUE}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)

if(DEFINED EXPECT_ERROR)
  if(result EQUAL 0)
    message(FATAL_ERROR "${SALT}=\"${VALUE}\" was accepted")
  endif()
  # CMake wraps long messages: compare with the line breaks folded away.
  string(REGEX REPLACE "[ \n]+" " " flat "${errors}")
  string(FIND "${flat}" "${EXPECT_ERROR}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The configure failed without saying \"${EXPECT_ERROR}\":\n${errors}")
  endif()
else()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${SALT}=\"${VALUE}\" was refused:\n${errors}")
  endif()
  file(READ ${BINARY}/Salts.h header)
  string(FIND "${header}" "{${EXPECT_BYTES}}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Salts.h lacks {${EXPECT_BYTES}}:\n${header}")
  endif()
endif()

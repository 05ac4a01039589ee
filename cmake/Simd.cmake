# The instruction sets that vector loops are built for, and the one way a
# source file gets one: its own compile flags, through korvanote_simd_sources.
# Everything else builds for the plain processor of the target, so a program
# still starts on a processor without them; the loops are chosen at run time
# (base/LoopChoice.h).
#
# KORVANOTE_SIMD_SETS lists the sets this build has; KORVANOTE_SIMD_FAMILY
# names the definition that tells the code which family they are. Another
# family (WebAssembly's simd128, say) goes in beside x86 below.
set(KORVANOTE_SIMD_SETS "")
set(KORVANOTE_SIMD_FAMILY "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(KORVANOTE_SIMD_SETS sse4.1 avx2 avx512)
  set(KORVANOTE_SIMD_FAMILY KORVANOTE_SIMD_X86)
  set(KORVANOTE_SIMD_FLAGS_sse4.1 -msse4.1)
  set(KORVANOTE_SIMD_FLAGS_avx2 -mavx2)
  # The subset the text loops need and the cipher's take too, as base/LoopChoice.cpp
  # checks it.
  set(KORVANOTE_SIMD_FLAGS_avx512 -mavx512f -mavx512bw -mavx512vl -mavx512vbmi -mavx512vbmi2 -mbmi2
                                  -mpopcnt)
  # GCC 12's AVX-512 headers warn about their own deliberately undefined
  # registers (_mm512_undefined_*).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND KORVANOTE_SIMD_FLAGS_avx512 -Wno-maybe-uninitialized -Wno-uninitialized)
  endif()
endif()

# korvanote_simd_sources(TARGET SET FILE...)
# Adds the files to the target, compiled for SET, when this build has SET;
# otherwise leaves them out. Each such file keeps everything it compiles
# internal (anonymous namespaces, no inline code of its own that another
# file could share), so that no function built for SET is called on a
# processor without it.
function(korvanote_simd_sources target set)
  if(NOT set IN_LIST KORVANOTE_SIMD_SETS)
    return()
  endif()
  target_sources(${target} PRIVATE ${ARGN})
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS "${KORVANOTE_SIMD_FLAGS_${set}}")
endfunction()

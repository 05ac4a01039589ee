# The instruction sets that vector loops are built for, and the one way a
# source file gets one: its own compile flags, through korvanote_simd_sources.
# Everything else builds for the plain processor of the target, so a program
# still starts on a processor without them; the loops are chosen at run time
# (base/LoopChoice.h).
#
# KORVANOTE_SIMD_SETS lists the sets this build has; KORVANOTE_SIMD_FAMILY
# names the definition that tells the code which family they are: x86's, or
# WebAssembly's simd128. WebAssembly has no check at run time: a module that
# holds one SIMD128 instruction doesn't load where the browser lacks them. So
# the web build is made twice, the plain build and its SIMD128 variant
# (KORVANOTE_WEB_SIMD128, which web/ configures in a folder of its own), and
# the page loads the variant's module where WebAssembly.validate takes it.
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
elseif(EMSCRIPTEN)
  option(KORVANOTE_WEB_SIMD128 "Build the web page's SIMD128 variant: its module, tests and benchmark" OFF)
  if(KORVANOTE_WEB_SIMD128)
    set(KORVANOTE_SIMD_SETS simd128)
    set(KORVANOTE_SIMD_FAMILY KORVANOTE_SIMD_WASM)
    # The web build optimises for size, its vector loops for speed: after
    # the build's -Os, -O3 alone leaves them at a fifth of their speed, the
    # helpers they are made of not inlined.
    set(KORVANOTE_SIMD_FLAGS_simd128 -msimd128 -O3 -finline-functions)
    # Every browser with SIMD128 has bulk memory too: the variant's copies
    # and fills are then one instruction each, where the C library's are a
    # loop of bytes.
    add_compile_options(-mbulk-memory)
    add_link_options(-mbulk-memory)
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

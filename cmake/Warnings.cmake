# korvanote_warnings: the compiler warnings every target of ours builds with.
# KORVANOTE_WERROR turns them into errors (CI sets it), so that a new warning
# in the project's own code fails the build.
option(KORVANOTE_WERROR "Treat compiler warnings as errors" OFF)

add_library(korvanote_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(korvanote_warnings INTERFACE
    -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough
    # Designated initializers leave the other members at their defaults on purpose.
    -Wno-missing-field-initializers
    $<$<BOOL:${KORVANOTE_WERROR}>:-Werror>)
endif()

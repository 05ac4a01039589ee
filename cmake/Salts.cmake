# The four salts are fixed for a build: a text encrypted under one set of
# salts decrypts only under the same set.
set(KORVANOTE_SALT_A "k7#" CACHE STRING "Salt of the first pass (3 printable ASCII characters, no spaces)")
set(KORVANOTE_SALT_B "Qv9" CACHE STRING "Salt of the second pass (3 printable ASCII characters, no spaces)")
set(KORVANOTE_SALT_C "m2!Rz8" CACHE STRING "Salt of the third pass (6 printable ASCII characters, no spaces)")
set(KORVANOTE_SALT_D "T4;pX6" CACHE STRING "Salt of the fourth pass (6 printable ASCII characters, no spaces)")

function(korvanote_check_salt name length)
  set(value "${${name}}")
  string(LENGTH "${value}" actual)
  # [!-~] is every printable ASCII character except the space.
  if(NOT actual EQUAL length OR NOT value MATCHES "^[!-~]+$")
    message(FATAL_ERROR
      "${name} must be exactly ${length} printable ASCII characters without spaces "
      "(letters, digits or punctuation); it is \"${value}\" (${actual} characters).")
  endif()
  # Emitted as byte values so that quotes and backslashes need no escaping.
  set(bytes "")
  math(EXPR last "${length} - 1")
  foreach(i RANGE 0 ${last})
    string(SUBSTRING "${value}" ${i} 1 ch)
    string(HEX "${ch}" hex)
    string(TOUPPER "${hex}" hex)
    list(APPEND bytes "0x${hex}")
  endforeach()
  list(JOIN bytes ", " joined)
  set(${name}_BYTES "${joined}" PARENT_SCOPE)
endfunction()

korvanote_check_salt(KORVANOTE_SALT_A 3)
korvanote_check_salt(KORVANOTE_SALT_B 3)
korvanote_check_salt(KORVANOTE_SALT_C 6)
korvanote_check_salt(KORVANOTE_SALT_D 6)

# SPDX-License-Identifier: Apache-2.0
# keyra_native_exports(JAVA_SOURCE OUT): the JNI short names of the native methods that
# KeyraAPI.java declares (Java_keyrajni_KeyraAPI_<name>, an underscore written "_1"), sorted.
# Any return type counts (void, int, byte[], String, java.lang.String[], ...), and so does any
# order of the modifiers; comments are left out first, so that prose never counts as a method.
function(keyra_native_exports java_source out)
  file(READ "${java_source}" source)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " source "${source}")
  string(REGEX REPLACE "//[^\n]*" " " source "${source}")
  set(space "[ \t\r\n]")
  set(modifier "(public|protected|private|static|final|synchronized|strictfp)")
  set(type "[A-Za-z_][A-Za-z0-9_.]*(${space}*<[^<>()]*>)?(${space}*\\[${space}*\\])*")
  string(REGEX MATCHALL
         "(^|[^A-Za-z0-9_.])native(${space}+${modifier})*${space}+${type}${space}*[A-Za-z_][A-Za-z0-9_]*${space}*\\("
         natives "${source}")
  set(names)
  foreach(native IN LISTS natives)
    string(REGEX REPLACE ".*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)${space}*\\($" "\\1" name "${native}")
    string(REPLACE "_" "_1" mangled "${name}")
    list(APPEND names "Java_keyrajni_KeyraAPI_${mangled}")
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

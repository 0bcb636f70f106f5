# keyra_native_exports(JAVA_SOURCE OUT): the JNI short names of the native methods that
# KeyraAPI.java declares (Java_keyrajni_KeyraAPI_<name>, an underscore written "_1"), sorted.
function(keyra_native_exports java_source out)
  file(READ "${java_source}" source)
  string(REGEX MATCHALL "native[ \t\r\n]+[a-z]+[ \t\r\n]+[A-Za-z0-9_]+[ \t\r\n]*\\(" natives
         "${source}")
  set(names)
  foreach(native IN LISTS natives)
    string(REGEX REPLACE ".*[ \t\r\n]([A-Za-z0-9_]+)[ \t\r\n]*\\($" "\\1" name "${native}")
    string(REPLACE "_" "_1" mangled "${name}")
    list(APPEND names "Java_keyrajni_KeyraAPI_${mangled}")
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

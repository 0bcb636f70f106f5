# SPDX-License-Identifier: Apache-2.0
# Checks that the software token's includes go down only: every #include line of every source in
# ROOT's folders names a folder that the table in DOC allows for the folder it is in
# (docs/development.md, "The software token's layers"). Fails on the first include the table does
# not allow, and on a folder or a source the table does not cover.
#
# The table's rows are "| `softtoken/FOLDER/` | ITEM, ... |"; an ITEM is `OTHER/` (a folder of ROOT,
# or of the project beside it such as `token/`), or `<header>` (a system header no other folder
# may include). A source may always include the files of its own folder, system headers that no
# row names, and generated headers (a name without a folder).
#
# Variables: ROOT (the folder of the layers), DOC (the document with the table).
cmake_minimum_required(VERSION 3.25)
if(NOT IS_DIRECTORY "${ROOT}" OR NOT EXISTS "${DOC}")
  message(FATAL_ERROR "ROOT must be a folder and DOC a file")
endif()
get_filename_component(root_name "${ROOT}" NAME)

file(STRINGS "${DOC}" rows REGEX "^\\| `${root_name}/[a-z_]+/` \\|")
set(folders)
set(guarded)
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\\| `${root_name}/([a-z_]+)/` \\|([^|]*)\\|" matched "${row}")
  set(folder "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "`[^`]+`" items "${CMAKE_MATCH_2}")
  set(allowed_${folder})
  foreach(item IN LISTS items)
    string(REPLACE "`" "" item "${item}")
    list(APPEND allowed_${folder} "${item}")
    if(item MATCHES "^<")
      list(APPEND guarded "${item}")
    endif()
  endforeach()
  list(APPEND folders "${folder}")
endforeach()
if(NOT folders)
  message(FATAL_ERROR "${DOC} has no table of the folders of ${root_name}/")
endif()

file(GLOB entries RELATIVE "${ROOT}" "${ROOT}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${ROOT}/${entry}")
    if(NOT entry IN_LIST folders)
      message(FATAL_ERROR "${root_name}/${entry}/ has no row in the table of ${DOC}")
    endif()
  elseif(entry MATCHES "\\.(h|cpp)$")
    message(FATAL_ERROR "${root_name}/${entry} lies in no layer's folder")
  endif()
endforeach()

set(files_checked 0)
foreach(folder IN LISTS folders)
  file(GLOB sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    math(EXPR files_checked "${files_checked} + 1")
    file(RELATIVE_PATH shown "${ROOT}/.." "${source}")
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      set(reached "")
      if(line MATCHES "#[ \t]*include[ \t]*\"${root_name}/([a-z_]+)/")
        set(reached "${CMAKE_MATCH_1}/")
        if(reached STREQUAL "${folder}/")
          continue()
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*\"([a-z_]+)/")
        set(reached "${CMAKE_MATCH_1}/")
      elseif(line MATCHES "#[ \t]*include[ \t]*(<[^>]+>)")
        if(NOT CMAKE_MATCH_1 IN_LIST guarded)
          continue()
        endif()
        set(reached "${CMAKE_MATCH_1}")
      elseif(line MATCHES "#[ \t]*include[ \t]*\"[^/\"]+\"")
        continue()
      else()
        message(FATAL_ERROR "${shown}: an include this check cannot read: ${line}")
      endif()
      if(NOT reached IN_LIST allowed_${folder})
        list(JOIN allowed_${folder} ", " allowed)
        message(FATAL_ERROR
          "${shown}: ${root_name}/${folder}/ may not include ${reached} (${line}); the table "
          "in ${DOC} allows ${allowed}")
      endif()
    endforeach()
  endforeach()
endforeach()
message("${files_checked} sources of ${root_name}/ include downward only")

# SPDX-License-Identifier: Apache-2.0
# Run by CPack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS): adds
# "Multi-Arch: same" to the control file of each package named in CPACK_KEYRA_MULTIARCH_SAME, which
# this CPack cannot write itself. The package is unpacked and built again by dpkg-deb, files,
# owners, modes and checksums as they were.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  string(REGEX REPLACE "_.*$" "" package "${name}")
  if(NOT package IN_LIST CPACK_KEYRA_MULTIARCH_SAME)
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${deb}")
  endif()
  file(READ "${tree}/DEBIAN/control" control)
  if(NOT control MATCHES "\nMulti-Arch:")
    string(REGEX REPLACE "\n(Maintainer:[^\n]*\n)" "\n\\1Multi-Arch: same\n" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}"
                  RESULT_VARIABLE result OUTPUT_QUIET)
  file(REMOVE_RECURSE "${tree}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot build ${deb} again")
  endif()
endforeach()

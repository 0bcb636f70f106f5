# SPDX-License-Identifier: Apache-2.0
# Windows: a VERSIONINFO resource in a DLL, from the project's version and packaging/version.rc.in,
# so that Explorer's properties and any installer see which release a DLL comes from.
enable_language(RC)

# Adds the version resource to `target`, whose file is `file_name`, described by `description`.
function(keyra_version_resource target file_name description)
  set(KEYRA_RC_FILE "${file_name}")
  get_filename_component(KEYRA_RC_NAME "${file_name}" NAME_WE)
  set(KEYRA_RC_DESCRIPTION "${description}")
  set(rc "${CMAKE_BINARY_DIR}/generated/rc/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()

# The version numbers of the resources and packages, and the Windows resource script and
# manifest configured from the project version into the build folder. Included by
# Packaging.cmake and by the tests that read the resources back; included once.
include_guard(DIRECTORY)

set(MORVA_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}/../packaging")
cmake_path(NORMAL_PATH MORVA_PACKAGING_DIR)

# A resource version always has four numbers; fill the missing ones with zeros.
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    set(MORVA_VERSION_${part} 0)
  else()
    set(MORVA_VERSION_${part} ${PROJECT_VERSION_${part}})
  endif()
endforeach()
set(MORVA_RC_VERSION_BIN
    "${MORVA_VERSION_MAJOR},${MORVA_VERSION_MINOR},${MORVA_VERSION_PATCH},${MORVA_VERSION_TWEAK}")
set(MORVA_MANIFEST_VERSION
    "${MORVA_VERSION_MAJOR}.${MORVA_VERSION_MINOR}.${MORVA_VERSION_PATCH}.${MORVA_VERSION_TWEAK}")
# Packages and the AppStream release carry three numbers.
set(MORVA_RELEASE_VERSION "${MORVA_VERSION_MAJOR}.${MORVA_VERSION_MINOR}.${MORVA_VERSION_PATCH}")

# The Windows resources are configured on every platform, so that their text can be checked
# anywhere, but only a Windows build compiles them into the program.
set(MORVA_MANIFEST_FILE "${CMAKE_BINARY_DIR}/generated/morva.manifest")
configure_file("${MORVA_PACKAGING_DIR}/windows/morva.manifest.in" "${MORVA_MANIFEST_FILE}" @ONLY)
configure_file("${MORVA_PACKAGING_DIR}/windows/morva.rc.in"
               "${CMAKE_BINARY_DIR}/generated/morva.rc" @ONLY)

# Checks the Windows resource script and manifest as configured for this build. They are only
# compiled on Windows, so a broken placeholder or version would otherwise go unnoticed here.
# cmake -DRC_FILE=... -DMANIFEST_FILE=... -DFILE_VERSION=... -DPYTHON=... -DMANIFEST_CHECK=...
#       -P CheckWindowsResources.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/Common.cmake")

require_tool("${PYTHON}" python3 python3)
file(READ "${RC_FILE}" rc)
if(rc MATCHES "@[A-Za-z_]+@")
  fail("${RC_FILE} keeps an unreplaced placeholder ${CMAKE_MATCH_0}")
endif()

# The program shows "Version " and the first three parts of the string FileVersion.
if(NOT rc MATCHES "#define MORVA_VERSION_STR \"([^\"]*)\"" OR NOT CMAKE_MATCH_1 STREQUAL FILE_VERSION)
  fail("the resource's version string is \"${CMAKE_MATCH_1}\", the project's is ${FILE_VERSION}")
endif()
string(REPLACE "." "," numbers "${FILE_VERSION}")
if(NOT rc MATCHES "#define MORVA_VERSION_BIN ${numbers}\n")
  fail("the resource's binary version is not ${numbers}")
endif()
foreach(value FileVersion ProductName FileDescription InternalName OriginalFilename)
  if(NOT rc MATCHES "VALUE \"${value}\", [^\n]+")
    fail("the resource's string table has no ${value}")
  endif()
endforeach()
string(REGEX MATCHALL "BLOCK \"StringFileInfo\"" tables "${rc}")
list(LENGTH tables count)
if(NOT count EQUAL 1)
  fail("the program reads the first string table, so there must be exactly one (found ${count})")
endif()

if(NOT rc MATCHES "1 24 \"([^\"]+)\"" OR NOT CMAKE_MATCH_1 STREQUAL MANIFEST_FILE)
  fail("the resource does not embed ${MANIFEST_FILE} as the process manifest")
endif()
run_checked("${PYTHON}" "${MANIFEST_CHECK}" "${MANIFEST_FILE}" "${FILE_VERSION}")

# Installs the build into a fresh prefix and checks the desktop integration there: every file
# in its place, the launcher entry pointing at the installed program and icon, and both the
# entry and the AppStream metainfo accepted by their validators.
# cmake -DBUILD_DIR=... -DRELEASE_VERSION=... -DDESKTOP_FILE_VALIDATE=... -DAPPSTREAMCLI=...
#       -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/Common.cmake")

require_tool("${DESKTOP_FILE_VALIDATE}" desktop-file-validate desktop-file-utils)
require_tool("${APPSTREAMCLI}" appstreamcli appstream)
make_work_dir(install)
set(root "${WORK_DIR}/root")
set(prefix "${root}/usr")
run_checked("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

set(share "${prefix}/share")
set(entry "${share}/applications/morva.desktop")
set(metainfo "${share}/metainfo/org.brambleway.Morva.metainfo.xml")
foreach(file "${prefix}/bin/morva" "${entry}" "${metainfo}")
  if(NOT EXISTS "${file}")
    fail("not installed: ${file}")
  endif()
endforeach()

# The launcher starts the program by name from PATH, so it must be the installed one.
desktop_entry_value("${entry}" Exec exec)
string(REGEX REPLACE "[ \t].*$" "" program "${exec}")
if(program MATCHES "/" OR NOT EXISTS "${prefix}/bin/${program}")
  fail("Exec=${exec} does not name the installed program in bin/")
endif()
# Links dropped on the launcher, or opened with it, reach the program as arguments.
string(REGEX REPLACE "^[^ \t]+" "" exec_arguments "${exec}")
if(NOT exec_arguments MATCHES "^[ \t]+%U$")
  fail("Exec=${exec} does not pass the links it is given (%U)")
endif()
desktop_entry_value("${entry}" Terminal terminal)
if(NOT terminal STREQUAL "false")
  fail("Terminal=${terminal}: a window program needs no terminal")
endif()

# An icon name is looked up in the hicolor theme: scalable/apps/NAME.svg or a fixed size.
desktop_entry_value("${entry}" Icon icon)
if(icon MATCHES "/")
  fail("Icon=${icon} should be a theme name, not a path")
endif()
file(GLOB icons "${share}/icons/hicolor/*/apps/${icon}.svg" "${share}/icons/hicolor/*/apps/${icon}.png")
if(NOT EXISTS "${share}/icons/hicolor/scalable/apps/${icon}.svg")
  fail("Icon=${icon} but no ${icon}.svg in share/icons/hicolor/scalable/apps (found: ${icons})")
endif()
file(READ "${share}/icons/hicolor/scalable/apps/${icon}.svg" svg)
if(NOT svg MATCHES "<svg[ \t\r\n][^>]*viewBox=")
  fail("${icon}.svg has no <svg> element with a viewBox, so it cannot scale")
endif()

run_checked("${DESKTOP_FILE_VALIDATE}" "${entry}")

# AppStream finds metainfo by the file name, which must be the component id.
file(READ "${metainfo}" xml)
if(NOT xml MATCHES "<id>org\\.brambleway\\.Morva</id>")
  fail("the metainfo's <id> does not match its file name org.brambleway.Morva.metainfo.xml")
endif()
if(NOT xml MATCHES "<launchable type=\"desktop-id\">morva\\.desktop</launchable>")
  fail("the metainfo does not launch morva.desktop")
endif()
# The newest release comes first; it must be the version being built.
if(NOT xml MATCHES "<release[ \t\r\n]+version=\"([^\"]*)\"")
  fail("the metainfo lists no release")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL RELEASE_VERSION)
  fail("the metainfo's newest release is ${CMAKE_MATCH_1}, the build is ${RELEASE_VERSION}")
endif()
run_checked("${APPSTREAMCLI}" validate --no-net "${metainfo}")
# The tree check also follows the launchable to the installed entry.
run_checked("${APPSTREAMCLI}" validate-tree --no-net "${root}")

finish()

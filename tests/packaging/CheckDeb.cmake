# Builds the Debian package with CPack into a fresh folder and checks what it holds and what
# it depends on.
# cmake -DBUILD_DIR=... -DCPACK=... -DPACKAGE_FILE=... -DDPKG_DEB=... -DDPKG_SHLIBDEPS=... -P CheckDeb.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/Common.cmake")

require_tool("${DPKG_DEB}" dpkg-deb dpkg)
require_tool("${DPKG_SHLIBDEPS}" dpkg-shlibdeps dpkg-dev)
make_work_dir(deb)
# A package folder of its own, so that no other run of CPack on this build collides with it.
run_checked("${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB
            -B "${WORK_DIR}")
set(deb "${WORK_DIR}/${PACKAGE_FILE}")
if(NOT EXISTS "${deb}")
  file(GLOB made "${WORK_DIR}/*.deb")
  fail("CPack wrote no ${PACKAGE_FILE} (found: ${made})")
endif()

run_checked("${DPKG_DEB}" --field "${deb}" Package Version Section Depends Recommends)
set(control "${RUN_OUTPUT}")
foreach(want "Package: morva\n" "Section: video\n" "Recommends: ([^\n]*, )?yt-dlp( |,|\n)"
             "Recommends: [^\n]*ffmpeg"
             "Depends: [^\n]*libqt6widgets6" "Version: ${PACKAGE_VERSION}\n")
  if(NOT control MATCHES "(^|\n)${want}")
    fail("the package's control does not match \"${want}\":\n${control}")
  endif()
endforeach()

run_checked("${DPKG_DEB}" --contents "${deb}")
set(contents "${RUN_OUTPUT}")
set(expected usr/bin/morva
             usr/share/applications/morva.desktop
             usr/share/icons/hicolor/scalable/apps/morva.svg
             usr/share/metainfo/org.brambleway.Morva.metainfo.xml)
foreach(file IN LISTS expected)
  string(REPLACE "." "\\." pattern "${file}")
  if(NOT contents MATCHES " \\./${pattern}\n")
    fail("the package lacks /${file}:\n${contents}")
  endif()
endforeach()
# Whatever else an install rule adds (libraries, test tools) would land on users' machines.
string(REGEX MATCHALL "\n-[^\n]* \\./[^\n]+" files "\n${contents}")
foreach(line IN LISTS files)
  string(REGEX REPLACE "^.* \\./" "" file "${line}")
  if(NOT file IN_LIST expected)
    fail("the package holds an unexpected file /${file}:\n${contents}")
  endif()
endforeach()
if(NOT contents MATCHES "-rwxr-xr-x [^\n]* \\./usr/bin/morva\n")
  fail("/usr/bin/morva is not executable in the package:\n${contents}")
endif()

finish()

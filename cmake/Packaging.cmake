# Install rules, desktop integration and the Debian package of the `morva` program.
# Included by the root CMakeLists.txt once the `morva` target exists; paths are taken from
# this file's own folder so that the rules do not depend on who includes them.

include(GNUInstallDirs)

set(MORVA_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}/../packaging")
cmake_path(NORMAL_PATH MORVA_PACKAGING_DIR)

include("${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake")
if(WIN32)
  enable_language(RC)
  target_sources(morva PRIVATE "${CMAKE_BINARY_DIR}/generated/morva.rc")
  if(MSVC)
    # The MSVC linker merges a listed manifest into its own; a second copy in the resource
    # would collide with it.
    target_sources(morva PRIVATE "${MORVA_MANIFEST_FILE}")
    set_source_files_properties("${CMAKE_BINARY_DIR}/generated/morva.rc" PROPERTIES
                                COMPILE_DEFINITIONS MORVA_MANIFEST_BY_LINKER)
  endif()
endif()

install(TARGETS morva RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
  install(FILES "${MORVA_PACKAGING_DIR}/linux/morva.desktop"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES "${MORVA_PACKAGING_DIR}/linux/hicolor/scalable/apps/morva.svg"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES "${MORVA_PACKAGING_DIR}/linux/org.brambleway.Morva.metainfo.xml"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Debian package: cpack -G DEB (from the build folder) writes morva_<version>_<arch>.deb.
set(MORVA_PACKAGE_MAINTAINER "Morva developers <morva@brambleway.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

if(WIN32)
  # The Qt libraries are not gathered here; a Windows package needs them added beside the program.
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME morva)
set(CPACK_PACKAGE_VENDOR Brambleway)
set(CPACK_PACKAGE_VERSION "${MORVA_RELEASE_VERSION}")
set(CPACK_PACKAGE_VERSION_MAJOR "${MORVA_VERSION_MAJOR}")
set(CPACK_PACKAGE_VERSION_MINOR "${MORVA_VERSION_MINOR}")
set(CPACK_PACKAGE_VERSION_PATCH "${MORVA_VERSION_PATCH}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Download videos and subtitles with yt-dlp or youtube-dl")
set(CPACK_PACKAGE_CONTACT "${MORVA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description below the summary line; CPack indents it for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Morva puts one window in front of the command-line video downloaders
yt-dlp and youtube-dl: paste the address of a video page, pick a format
and a destination folder and press Download. It shows the progress, keeps
every job in a history that survives restarts, lists the formats a video
offers and fetches subtitles without the media.")
# The Qt libraries and the C++ runtime come from what the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ffmpeg merges formats, extracts audio and embeds subtitles, thumbnails and chapters.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "yt-dlp, ffmpeg")

include(CPack)

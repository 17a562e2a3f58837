# Packages made by CPack from an installed build (`cpack` in the build
# directory, or `cpack --config <build>/CPackConfig.cmake`), <version>
# being project()'s:
#   textrecord-tools-<version>-Linux.tar.gz  everything `cmake --install`
#                                            gives;
#   textrecord-tools_<version>_<arch>.deb    the tools component: flipstd,
#                                            cellseries, cellsplit,
#                                            waveplot, man
#                                            pages, docs;
#   textrecord-dev_<version>_<arch>.deb      the development component:
#                                            the library, headers, CMake
#                                            package, textrecord.pc.
# and the source release, by `cmake --build <build> --target
# source_release` (see the end of this file):
#   textrecord-tools-<version>.tar.gz        the tree of the checked-out
#                                            commit, no build output.
#
# The generators are a cache variable so that a build for another platform
# picks its own from its preset. The Windows presets set
#   "CPACK_GENERATOR": "ZIP;NSIS", "TEXTRECORD_PACKAGE_COMPONENTS": "tools"
# for the .zip and the installer of the tools (cmake/windows_packaging.cmake).
set(CPACK_GENERATOR "TGZ;DEB" CACHE STRING "CPack generators for the packages")
set(TEXTRECORD_PACKAGE_COMPONENTS "tools;development"
  CACHE STRING "Install components that go into the packages")

set(CPACK_PACKAGE_NAME ${TEXTRECORD_TOOLS_PACKAGE})
set(CPACK_PACKAGE_VENDOR "the flipstd and cellseries authors")
set(CPACK_PACKAGE_CONTACT "${TEXTRECORD_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_COMPONENTS_ALL ${TEXTRECORD_PACKAGE_COMPONENTS})
# The archive of a single component (the Windows .zip of the tools) holds
# that component only; otherwise an archive takes every component.
list(LENGTH TEXTRECORD_PACKAGE_COMPONENTS textrecord_component_count)
if(textrecord_component_count EQUAL 1)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};${TEXTRECORD_PACKAGE_COMPONENTS};/")
endif()
# Windows programs come stripped from the link (textrecord_tool_link).
if(NOT WIN32)
  set(CPACK_STRIP_FILES ON)
endif()

set(CPACK_COMPONENT_TOOLS_DISPLAY_NAME "flipstd and cellseries")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "The two console tools, their man pages, the README, licence and changelog.")
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "textrecord library (development)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "The textrecord static library, its headers and its CMake package.")

# The archive holds every component in one tree; the Debian packages are
# one per component, so that a user of the tools gets no headers.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${TEXTRECORD_TOOLS_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${TEXTRECORD_DEV_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# What lintian asks of a package a Debian maintainer would accept: the
# maintainer as Name <address>; a synopsis (the first line of a
# description) under 80 characters, then a longer description (no
# CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack would put before each
# package's own synopsis); both
# packages built from one source, whose changelog they carry
# (share/doc/<package>/changelog.gz and copyright, cmake/install.cmake).
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TEXTRECORD_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE ${TEXTRECORD_TOOLS_PACKAGE})
set(CPACK_DEBIAN_TOOLS_DESCRIPTION [=[flipstd, cellseries, cellsplit and waveplot, tools for the VORLUND wave model
flipstd advances the wave breaking formula chosen in the model's standard
parameter file std.dat one step and rewrites the file in its fixed
columns. cellseries copies one grid cell's wave heights, periods and
directions from a selected-heights output file into the one-line wave
file oneline.dat of a shoreline model. cellsplit does the same for every
cell of a whole model run in one pass, each cell to a file of its own.
waveplot draws a one-line wave file as an SVG picture: heights, periods
and directions over time and a wave rose.]=])
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION [=[textrecord, the text record library of flipstd and cellseries
A static C++20 library of plain operations over numbered units: free-form
reading of integers and reals, fixed-field writing through layouts checked
when the program is compiled, list-style console lines, and the run's one
ending. With its headers, its CMake package (find_package(textrecord)) and
its pkg-config file (textrecord.pc).]=])
# The tools are linked statically on purpose (TEXTRECORD_STATIC_TOOLS,
# cmake/tools.cmake); lintian's tag for it is overridden, with that
# reason, by share/lintian/overrides/textrecord-tools (a Debian file,
# not part of the Windows downloads).
if(TEXTRECORD_STATIC_TOOLS AND NOT WIN32)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME ${TEXTRECORD_TOOLS_PACKAGE} COMPONENT tools)
endif()
# Dependencies on shared libraries are read from the tools themselves
# (none when they are linked statically).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_packaging.cmake)
endif()

include(CPack)

# The source release: the tree of the checked-out commit as
# textrecord-tools-<version>.tar.gz in <build>/packages, made by git from
# what is committed, so no build output and no untracked file can be in it.
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  set(textrecord_source_release ${TEXTRECORD_TOOLS_PACKAGE}-${PROJECT_VERSION})
  add_custom_target(source_release
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packages
    COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} archive --format=tar.gz
      --prefix=${textrecord_source_release}/
      -o ${PROJECT_BINARY_DIR}/packages/${textrecord_source_release}.tar.gz HEAD
    COMMENT "Making packages/${textrecord_source_release}.tar.gz from the commit checked out"
    VERBATIM)
endif()

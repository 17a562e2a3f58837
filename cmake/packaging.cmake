# Packages made by CPack from an installed build (`cpack` in the build
# directory, or `cpack --config <build>/CPackConfig.cmake`):
#   textrecord-tools-1.0.0-Linux.tar.gz  everything `cmake --install` gives;
#   textrecord-tools_1.0.0_<arch>.deb    the tools component: flipstd,
#                                        cellseries, man pages, docs;
#   textrecord-dev_1.0.0_<arch>.deb      the development component: the
#                                        library, headers, CMake package.
#
# The generators are a cache variable so that a build for another platform
# picks its own from its preset. The Windows presets set
#   "CPACK_GENERATOR": "ZIP;NSIS", "TEXTRECORD_PACKAGE_COMPONENTS": "tools"
# for the .zip and the installer of the tools (cmake/windows_packaging.cmake).
set(CPACK_GENERATOR "TGZ;DEB" CACHE STRING "CPack generators for the packages")
set(TEXTRECORD_PACKAGE_COMPONENTS "tools;development"
  CACHE STRING "Install components that go into the packages")

set(CPACK_PACKAGE_NAME textrecord-tools)
set(CPACK_PACKAGE_VENDOR "the flipstd and cellseries authors")
set(CPACK_PACKAGE_CONTACT "the flipstd and cellseries authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "flipstd and cellseries: std.dat and one-cell wave series for the VORLUND wave model")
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
set(CPACK_STRIP_FILES ON)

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
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME textrecord-tools)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME textrecord-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Dependencies on shared libraries are read from the tools themselves
# (none when they are linked statically).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_packaging.cmake)
endif()

include(CPack)

# What `cmake --install` puts under the prefix, in two components:
#   tools        flipstd and cellseries, their man pages, README, licence
#                and changelog (what a user of the wave model needs);
#   development  the textrecord library, its headers and its CMake package,
#                so that another program can write
#                  find_package(textrecord 1.0 REQUIRED)
#                  target_link_libraries(app PRIVATE textrecord::textrecord)
include(CMakePackageConfigHelpers)

# The tools themselves and their man pages are installed where they are
# made (textrecord_add_tool, cmake/tools.cmake).
if(WIN32)
  # A Windows user unpacks the tools beside their README and licence into
  # one folder; man pages have no reader there.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION . COMPONENT tools)
else()
  install(FILES
    ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)
endif()

install(TARGETS textrecord EXPORT textrecordTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/textrecord/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/include/textrecord/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/textrecord COMPONENT development)

set(textrecord_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/textrecord)
install(EXPORT textrecordTargets NAMESPACE textrecord::
  DESTINATION ${textrecord_package_dir} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/textrecordConfig.cmake.in
  ${PROJECT_BINARY_DIR}/textrecordConfig.cmake INSTALL_DESTINATION ${textrecord_package_dir})
# Any 1.x satisfies a request for 1.0; a 2.0 may change the library's calls.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/textrecordConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/textrecordConfig.cmake
  ${PROJECT_BINARY_DIR}/textrecordConfigVersion.cmake
  DESTINATION ${textrecord_package_dir} COMPONENT development)

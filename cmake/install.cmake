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
  # A Windows user gets one folder: the tools with their manuals (above),
  # README.txt, CHANGELOG.txt and LICENSE.txt as CR LF text that Notepad
  # opens, and examples\ with the example data and run.bat, which runs
  # both tools on it in a scratch folder under %TEMP%.
  set(windows_texts README.md README.txt CHANGELOG.md CHANGELOG.txt LICENSE LICENSE.txt
    examples/run.bat examples/run.bat)
  set(windows_text_files "")
  while(windows_texts)
    list(POP_FRONT windows_texts source target)
    set(output ${PROJECT_BINARY_DIR}/windows/${target})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${source} -DOUTPUT=${output}
        -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake)
    list(APPEND windows_text_files ${output})
  endwhile()
  add_custom_target(textrecord_windows_texts ALL DEPENDS ${windows_text_files})
  install(FILES ${PROJECT_BINARY_DIR}/windows/README.txt ${PROJECT_BINARY_DIR}/windows/CHANGELOG.txt
    ${PROJECT_BINARY_DIR}/windows/LICENSE.txt DESTINATION . COMPONENT tools)
  # The data as the tools read it on any platform, byte for byte.
  install(FILES ${PROJECT_BINARY_DIR}/windows/examples/run.bat
    ${PROJECT_SOURCE_DIR}/examples/std.dat ${PROJECT_SOURCE_DIR}/examples/selhts.out
    ${PROJECT_SOURCE_DIR}/examples/cellseries.answers DESTINATION examples COMPONENT tools)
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

# What `cmake --install` puts under the prefix, in two components, each
# the content of one Debian package (cmake/packaging.cmake):
#   tools        flipstd, cellseries and cellsplit, their man pages, README,
#                copyright and changelog (what a user of the wave model
#                needs);
#   development  the textrecord library, its headers, its CMake package,
#                so that another program can write
#                  find_package(textrecord 1.0 REQUIRED)
#                  target_link_libraries(app PRIVATE textrecord::textrecord)
#                and its pkg-config file textrecord.pc, with its copyright
#                and changelog.
# `cmake --install` lists every file it put down in install_manifest.txt in
# the build directory, which is how the README's uninstall removes them.
include(CMakePackageConfigHelpers)

set(TEXTRECORD_TOOLS_PACKAGE textrecord-tools)
set(TEXTRECORD_DEV_PACKAGE textrecord-dev)
set(textrecord_components tools development)
set(textrecord_packages ${TEXTRECORD_TOOLS_PACKAGE} ${TEXTRECORD_DEV_PACKAGE})
# The packages' maintainer, in the Name <address> form Debian asks for.
set(TEXTRECORD_MAINTAINER "flipstd and cellseries maintainers <maintainers@textrecord.invalid>")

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
  # Each component's documents go to the directory of its Debian package,
  # share/doc/<package>: the copyright file and the changelog in both, the
  # README with the tools (cmake/documents.cmake).
  include(${CMAKE_CURRENT_LIST_DIR}/documents.cmake)
  set(textrecord_documents ${PROJECT_BINARY_DIR}/documents)
  textrecord_copyright(${textrecord_documents}/copyright)
  textrecord_debian_changelog(${textrecord_documents}/changelog
    ${TEXTRECORD_TOOLS_PACKAGE} "${TEXTRECORD_MAINTAINER}")
  textrecord_gzip(textrecord_changelog ${textrecord_documents}/changelog)
  foreach(component package IN ZIP_LISTS textrecord_components textrecord_packages)
    install(FILES ${textrecord_documents}/copyright ${textrecord_documents}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TEXTRECORD_TOOLS_PACKAGE} COMPONENT tools)
endif()

# The library of a shared build is the shared one (libtextrecord.so.1,
# its link name beside it), of any other build the static one; both are
# textrecord::textrecord to a consumer.
if(BUILD_SHARED_LIBS)
  install(TARGETS textrecord_shared EXPORT textrecordTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development)
else()
  install(TARGETS textrecord EXPORT textrecordTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()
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

# pkg-config: `pkg-config --cflags --libs textrecord`. Its prefix is found
# from where the file lies, so the same file serves any install prefix (a
# package's /usr, an unpacked archive, --prefix ~/.local).
if(NOT WIN32)
  set(textrecord_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(textrecord_pc_prefix "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH textrecord_pc_up /prefix/${textrecord_pc_dir} /prefix)
    string(REGEX REPLACE "/$" "" textrecord_pc_up "${textrecord_pc_up}")
    set(textrecord_pc_prefix "\${pcfiledir}/${textrecord_pc_up}")
  endif()
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(textrecord_pc_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
      set(textrecord_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/textrecord.pc.in
    ${PROJECT_BINARY_DIR}/textrecord.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/textrecord.pc
    DESTINATION ${textrecord_pc_dir} COMPONENT development)
endif()

# The library's reference, made from its headers by Doxygen (target
# `reference`, with -DTEXTRECORD_REFERENCE=ON): installed with the
# library's documents.
if(TEXTRECORD_REFERENCE)
  install(DIRECTORY ${TEXTRECORD_REFERENCE_DIR}/html/
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TEXTRECORD_DEV_PACKAGE}/reference
    COMPONENT development)
endif()

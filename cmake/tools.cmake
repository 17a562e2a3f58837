# The shape every tool of the project takes, in one place.

# On Windows each program carries a version resource, compiled by windres,
# and its installed manual goes beside it as CR LF text made from its man
# page by groff (cmake/windows_text.cmake).
if(WIN32)
  enable_language(RC)
  if(TEXTRECORD_INSTALL)
    find_program(TEXTRECORD_GROFF groff)
    if(NOT TEXTRECORD_GROFF)
      message(FATAL_ERROR "groff makes the Windows manuals from the man pages; "
        "install it (Debian: groff-base)")
    endif()
  endif()
  # The licence's copyright line, and its holders, for the resource.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE textrecord_rc_copyright REGEX "^Copyright ")
  string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" textrecord_rc_authors
    "${textrecord_rc_copyright}")
  string(APPEND textrecord_rc_copyright "; MIT License")
endif()

# A run lasts a few milliseconds, so starting the process is a large part
# of it: a static link has no dynamic loader to run and no shared libraries
# to map (faster start, half the resident memory). Both tools alike.
function(textrecord_tool_link tool)
  if(TEXTRECORD_STATIC_TOOLS)
    target_link_options(${tool} PRIVATE -static)
  endif()
  if(WIN32)
    # A Windows program is stripped when it is linked, not when it is
    # packaged: the strip writes the time it runs into the program's
    # header, so the zip and the installer, made a second apart, would
    # hold programs that differ there.
    target_link_options(${tool} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-s>)
  endif()
endfunction()

# textrecord_add_tool(<tool> [MAIN <file>] <sources of its steps>...)
# Called from the tool's own directory, which holds its main routine
# (main.cpp unless MAIN names another, for a directory of two tools). Makes
#   <tool>_program  its steps as a library, which the program, its fault
#                   build and the fuzzers link; its headers are found from
#                   the source root (switcher/..., extractor/...);
#   <tool>_main     its main routine, compiled once for the program and
#                   the fault build;
#   <tool>          the executable, linked as textrecord_tool_link says,
#                   and installed with the tools (its man page beside it;
#                   on Windows its version resource, described by its man
#                   page's NAME line, and its manual <tool>.txt beside it).
function(textrecord_add_tool tool)
  cmake_parse_arguments(PARSE_ARGV 1 tool "" "MAIN" "")
  if(NOT tool_MAIN)
    set(tool_MAIN main.cpp)
  endif()
  add_library(${tool}_program STATIC ${tool_UNPARSED_ARGUMENTS})
  target_include_directories(${tool}_program PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${tool}_program PUBLIC textrecord::textrecord
    PRIVATE textrecord_warnings)
  add_library(${tool}_main OBJECT ${tool_MAIN})
  target_link_libraries(${tool}_main PRIVATE ${tool}_program textrecord_warnings)

  add_executable(${tool})
  target_link_libraries(${tool} PRIVATE ${tool}_main ${tool}_program)
  if(WIN32)
    file(STRINGS ${PROJECT_SOURCE_DIR}/man/${tool}.1 name_line REGEX "^${tool} \\\\- ")
    string(REGEX REPLACE "^${tool} \\\\- " "" textrecord_rc_description "${name_line}")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${tool}.rc
      @ONLY)
    target_sources(${tool} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${tool}.rc)
  endif()
  textrecord_tool_link(${tool})

  if(NOT TEXTRECORD_INSTALL)
    return()
  endif()
  if(WIN32)
    install(TARGETS ${tool} RUNTIME DESTINATION . COMPONENT tools)
    add_custom_command(OUTPUT ${tool}.txt
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/man/${tool}.1
        -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/${tool}.txt -DGROFF=${TEXTRECORD_GROFF}
        -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/man/${tool}.1 ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
      COMMENT "Making the manual ${tool}.txt")
    add_custom_target(${tool}_manual ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${tool}.txt)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${tool}.txt DESTINATION . COMPONENT tools)
  else()
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    # The installed page names the project's version at its foot: it is
    # added to the .TH line of man/<tool>.1 (whose foot names the program
    # alone), and the page is installed compressed, as Debian asks
    # (cmake/documents.cmake).
    textrecord_versioned_man_page(${PROJECT_SOURCE_DIR}/man/${tool}.1
      ${PROJECT_BINARY_DIR}/man/${tool}.1 ${tool})
    textrecord_gzip(${tool}_man_page ${PROJECT_BINARY_DIR}/man/${tool}.1)
    install(FILES ${PROJECT_BINARY_DIR}/man/${tool}.1.gz
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endfunction()

# textrecord_gzip and textrecord_versioned_man_page, for the man pages.
include(${CMAKE_CURRENT_LIST_DIR}/documents.cmake)

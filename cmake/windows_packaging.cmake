# The Windows packages, made by CPack from the tools component
# (cmake/packaging.cmake includes this file on Windows only):
#   textrecord-tools-<version>-win64.zip  one folder to unpack anywhere;
#   textrecord-tools-<version>-win64.exe  an installer (NSIS, makensis on
#                                         the build machine) of the same
#                                         files under Program Files, which
#                                         offers to put the folder on PATH
#                                         and registers an uninstaller.
# Both hold flipstd.exe, cellseries.exe, cellsplit.exe, waveplot.exe, their
# manuals flipstd.txt, cellseries.txt, cellsplit.txt and waveplot.txt,
# README.txt, CHANGELOG.txt, LICENSE.txt and examples\
# (the example data and run.bat), and nothing else: the programs are
# linked statically, so no DLL goes with them.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# One folder, one uninstaller entry, whatever the version: an installer of
# a later version removes the earlier one first.
set(CPACK_PACKAGE_INSTALL_DIRECTORY textrecord-tools)
# One installer of the tools component (CPACK_INSTALL_CMAKE_PROJECTS), with
# no page to choose components from.
set(CPACK_MONOLITHIC_INSTALL ON)
unset(CPACK_COMPONENTS_ALL)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "The console tools, their manuals, the README, licence, changelog and example data.")
# The installer's licence page shows it as CR LF text; CPack wants the
# file when the build is configured.
execute_process(COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/LICENSE
  -DOUTPUT=${PROJECT_BINARY_DIR}/nsis/LICENSE.txt -P ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_BINARY_DIR}/nsis/LICENSE.txt)

set(CPACK_NSIS_PACKAGE_NAME "flipstd and cellseries ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "flipstd and cellseries ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MODIFY_PATH ON)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_INSTALLED_ICON_NAME Uninstall.exe)
# The uninstaller runs from a copy of itself in %TEMP%\~nsuN.tmp, which
# NSIS removes at the next restart after the folder, so that the folder
# stays; removing the copy first and then the folder leaves nothing.
# (NSIS's single quotes: CPack's configuration would lose double ones.)
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [[
  StrCmp '$EXEDIR' '$INSTDIR' uninstaller_in_place
    Delete /REBOOTOK '$EXEPATH'
    RMDir /REBOOTOK '$EXEDIR'
  uninstaller_in_place:
]])
set(CPACK_NSIS_MENU_LINKS README.txt "README" flipstd.txt "flipstd manual"
  cellseries.txt "cellseries manual" cellsplit.txt "cellsplit manual"
  waveplot.txt "waveplot manual")

# CPack's own NSIS script, changed in three ways and found first through
# CMAKE_MODULE_PATH: the installer is a 64-bit program like the tools
# (NSIS makes 32-bit ones unless told, which a 64-bit Wine cannot run and
# which would write to the 32-bit view of the registry); the folder put on
# PATH is the installation folder itself, where the tools lie as in the
# zip, not its bin subfolder; the uninstaller removes the vendor's
# registry key it leaves empty.
set(textrecord_nsis_template ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
file(READ ${textrecord_nsis_template} template)
string(REGEX MATCHALL "Push \\$INSTDIR\\\\bin\n" bin_pushes "${template}")
string(REGEX MATCHALL "\n  !define VERSION " version_defines "${template}")
set(vendor_key_delete
  [[DeleteRegKey /ifempty SHCTX "Software\@CPACK_PACKAGE_VENDOR@\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@"]])
string(FIND "${template}" "${vendor_key_delete}" vendor_key_delete_at)
list(LENGTH bin_pushes bin_push_count)
list(LENGTH version_defines version_define_count)
if(NOT bin_push_count EQUAL 2 OR NOT version_define_count EQUAL 1 OR vendor_key_delete_at EQUAL -1)
  message(FATAL_ERROR "${textrecord_nsis_template} is not the script "
    "cmake/windows_packaging.cmake knows how to change")
endif()
string(REPLACE "Push $INSTDIR\\bin\n" "Push $INSTDIR\n" template "${template}")
string(REPLACE "\n  !define VERSION " "\n  Target amd64-unicode\n  !define VERSION " template
  "${template}")
string(REPLACE "${vendor_key_delete}"
  "${vendor_key_delete}\n  DeleteRegKey /ifempty SHCTX \"Software\\@CPACK_PACKAGE_VENDOR@\"" template
  "${template}")
file(WRITE ${PROJECT_BINARY_DIR}/nsis/NSIS.template.in "${template}")
list(PREPEND CMAKE_MODULE_PATH ${PROJECT_BINARY_DIR}/nsis)

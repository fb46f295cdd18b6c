# The Windows programs as they are shipped, made with the build in BUILD/package/:
#   Velkor/                       velkor.exe, velkor-cli.exe, unlha32.dll, the help page
#                                 velkor.html (once there is one in shell/help/) and
#                                 copyright.txt, the programs stripped
#   velkor-VERSION-win64.zip      that folder, zipped
#   velkor-VERSION-setup.exe      the installer (cmake/windows-installer.nsi, Debian's nsis)
if(NOT TARGET velkor_gui OR NOT TARGET velkor OR NOT TARGET velkor_unlha)
  message(WARNING "the Windows package is not made: velkor.exe, velkor-cli.exe or unlha32.dll is not built")
  return()
endif()

# In the build tree too, unlha32.dll stands beside velkor.exe as beside velkor-cli.exe.
get_target_property(velkor_gui_dir velkor_gui BINARY_DIR)
add_custom_command(OUTPUT ${velkor_gui_dir}/unlha32.dll
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:velkor_unlha> ${velkor_gui_dir}/unlha32.dll
  DEPENDS velkor_unlha
  VERBATIM)

set(VELKOR_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(VELKOR_PACKAGE_STAGE ${VELKOR_PACKAGE_DIR}/Velkor)
set(VELKOR_PACKAGE_ZIP ${VELKOR_PACKAGE_DIR}/velkor-${PROJECT_VERSION}-win64.zip)
set(VELKOR_PACKAGE_INSTALLER ${VELKOR_PACKAGE_DIR}/velkor-${PROJECT_VERSION}-setup.exe)

set(velkor_help_page ${PROJECT_SOURCE_DIR}/shell/help/velkor.html)
if(NOT EXISTS ${velkor_help_page})
  set(velkor_help_page "")
endif()
# The licences: the program's own and that of lhasa, which unlha32.dll is built from.
set(velkor_licences ${PROJECT_SOURCE_DIR}/docs/copyright ${VELKOR_LHASA_LIB}/../COPYING)

find_program(VELKOR_MAKENSIS makensis REQUIRED)
add_custom_command(OUTPUT ${VELKOR_PACKAGE_STAGE}/velkor.exe
  COMMAND ${CMAKE_COMMAND}
    -DSTAGE=${VELKOR_PACKAGE_STAGE}
    -DSTRIP=${CMAKE_STRIP}
    "-DPROGRAMS=$<TARGET_FILE:velkor_gui>;$<TARGET_FILE:velkor>;$<TARGET_FILE:velkor_unlha>"
    "-DFILES=${velkor_help_page}"
    "-DLICENCES=${velkor_licences}"
    -P ${CMAKE_CURRENT_LIST_DIR}/stage-windows-package.cmake
  DEPENDS velkor_gui velkor velkor_unlha ${velkor_help_page} ${velkor_licences}
    ${CMAKE_CURRENT_LIST_DIR}/stage-windows-package.cmake
  VERBATIM)
add_custom_command(OUTPUT ${VELKOR_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VELKOR_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${VELKOR_PACKAGE_ZIP} --format=zip Velkor
  WORKING_DIRECTORY ${VELKOR_PACKAGE_DIR}
  DEPENDS ${VELKOR_PACKAGE_STAGE}/velkor.exe
  VERBATIM)
add_custom_command(OUTPUT ${VELKOR_PACKAGE_INSTALLER}
  COMMAND ${VELKOR_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
    -DSTAGE=${VELKOR_PACKAGE_STAGE} -DOUTFILE=${VELKOR_PACKAGE_INSTALLER}
    ${CMAKE_CURRENT_LIST_DIR}/windows-installer.nsi
  DEPENDS ${VELKOR_PACKAGE_STAGE}/velkor.exe ${CMAKE_CURRENT_LIST_DIR}/windows-installer.nsi
  VERBATIM)
add_custom_target(velkor_windows_package ALL
  DEPENDS ${VELKOR_PACKAGE_ZIP} ${VELKOR_PACKAGE_INSTALLER} ${velkor_gui_dir}/unlha32.dll)

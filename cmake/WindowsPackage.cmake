# SPDX-License-Identifier: MIT
# The Windows installer: both programs with the Qt libraries and plugins and the mingw runtime
# they need, a Start-menu entry with the icon, trevona-settings on the PATH of every user, and
# an uninstaller that takes all of it away again. Built by CPack's NSIS generator:
#   cmake --build build-win && (cd build-win && cpack -G NSIS)

set(_qt ${QT_WIN64_PREFIX})
install(FILES ${_qt}/bin/Qt6Core.dll ${_qt}/bin/Qt6Gui.dll ${_qt}/bin/Qt6Widgets.dll
        DESTINATION bin)
install(FILES ${_qt}/plugins/platforms/qwindows.dll DESTINATION bin/platforms)
install(DIRECTORY ${_qt}/plugins/styles/ DESTINATION bin/styles)
install(DIRECTORY ${_qt}/plugins/imageformats/ DESTINATION bin/imageformats)

# The mingw runtime, where the compiler says it is, shipped without its symbols
# (libstdc++-6.dll is 24 MB with them, 2 MB without).
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_found}" OR NOT EXISTS "${_found}")
    message(FATAL_ERROR "The mingw runtime ${_dll} was not found")
  endif()
  install(FILES ${_found} DESTINATION bin)
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${_dll}\"
                                COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
set(CPACK_STRIP_FILES TRUE)

# The licences of everything shipped, and where Qt's source is (licenses/README.txt): Qt under
# the LGPL 3 as shared libraries that may be replaced, the GCC runtime under its exception,
# winpthreads under its own; the texts come from Debian's packages of them.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/licenses/README.txt DESTINATION licenses)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION licenses RENAME LICENSE.txt)
install(FILES /usr/share/common-licenses/LGPL-3 DESTINATION licenses RENAME LGPL-3.txt)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licenses RENAME GPL-3.txt)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licenses
        RENAME gcc-mingw-w64-copyright.txt)
install(FILES /usr/share/doc/mingw-w64-common/copyright DESTINATION licenses
        RENAME mingw-w64-copyright.txt)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_GENERATOR NSIS)
# A 64-bit installer for 64-bit programs (Target amd64-unicode, below): it runs where they
# run, Wine without 32-bit support among them.
set(CPACK_PACKAGE_NAME "Trevona Settings Tweaker")
set(CPACK_PACKAGE_VENDOR "Trevona")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "trevona-tweaker-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Trevona Settings Tweaker")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Trevona Settings Tweaker")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "Trevona Settings Tweaker")
set(CPACK_NSIS_PACKAGE_NAME "Trevona Settings Tweaker")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/window/icons/tweaker.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/window/icons/tweaker.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\trevona-tweaker.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# CPack's installer script with one change: when the old version's uninstaller fails, its
# "Uninstall failed." box had no answer for a silent install (/SD), so a silent upgrade stopped
# at a box nobody sees; now it ends with an error code there, and the old install stays.
set(_nsis_template ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
file(READ ${_nsis_template} _nsis_script)
set(_uninstall_failed "MessageBox MB_OK|MB_ICONSTOP \"Uninstall failed.\"")
string(FIND "${_nsis_script}" "${_uninstall_failed}\n" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "${_nsis_template} has no \"Uninstall failed.\" box to answer in silence")
endif()
string(REPLACE "${_uninstall_failed}\n" "${_uninstall_failed} /SD IDOK\n" _nsis_script
       "${_nsis_script}")
file(WRITE ${CMAKE_BINARY_DIR}/cpack-nsis/NSIS.template.in "${_nsis_script}")
set(CPACK_MODULE_PATH ${CMAKE_BINARY_DIR}/cpack-nsis)
set(CPACK_PACKAGE_EXECUTABLES "trevona-tweaker" "Trevona Settings Tweaker")
# On the PATH of every user without a question, also when installed silently (/S), through a
# helper that reads and writes the machine's PATH whole: CPack's own PATH functions read it
# into NSIS strings of 1,024 characters and wrote a longer one back as the install folder
# alone. The uninstaller takes the folder off again first; CPack's own removal that follows
# then finds nothing to do.
add_executable(trevona-path ${CMAKE_CURRENT_LIST_DIR}/trevona-path.cpp)
target_link_options(trevona-path PRIVATE -municode)
# Its version and manifest as the programs have them: the installer runs it, with the rights
# of whoever runs the installer.
tweaker_windows_program(trevona-path "Trevona Settings Tweaker, PATH helper of the installer")
install(TARGETS trevona-path RUNTIME DESTINATION bin)
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  ExecWait '\\\"$INSTDIR\\\\bin\\\\trevona-path.exe\\\" add \\\"$INSTDIR\\\\bin\\\"' $0
  StrCmp $0 \\\"0\\\" +2 0
    DetailPrint \\\"trevona-settings could not be put on the PATH\\\"
")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The installer's own version, and the uninstall entry's size and place; no Uninstall shortcut
# in the Start menu (Windows lists the uninstaller in its settings), and no empty vendor key left
# behind.
string(REPLACE "." ";" _version_parts "${PROJECT_VERSION}")
set(CPACK_NSIS_DEFINES "Target amd64-unicode
  !include FileFunc.nsh
  VIProductVersion ${PROJECT_VERSION}.0
  VIFileVersion ${PROJECT_VERSION}.0
  VIAddVersionKey /LANG=1033 ProductName \\\"Trevona Settings Tweaker\\\"
  VIAddVersionKey /LANG=1033 CompanyName \\\"Trevona\\\"
  VIAddVersionKey /LANG=1033 FileDescription \\\"Trevona Settings Tweaker installer\\\"
  VIAddVersionKey /LANG=1033 FileVersion ${PROJECT_VERSION}
  VIAddVersionKey /LANG=1033 ProductVersion ${PROJECT_VERSION}
  VIAddVersionKey /LANG=1033 LegalCopyright \\\"MIT licence\\\"")
string(APPEND CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  Delete \\\"$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Uninstall.lnk\\\"
  WriteRegStr SHCTX \\\"Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\\\" \\\"InstallLocation\\\" \\\"$INSTDIR\\\"
  \\\${GetSize} \\\"$INSTDIR\\\" \\\"/S=0K\\\" $0 $1 $2
  IntFmt $0 \\\"0x%08X\\\" $0
  WriteRegDWORD SHCTX \\\"Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\\\" \\\"EstimatedSize\\\" $0
")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "
  DeleteRegKey /ifempty SHCTX \\\"Software\\\\${CPACK_PACKAGE_VENDOR}\\\"
")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  ExecWait '\\\"$INSTDIR\\\\bin\\\\trevona-path.exe\\\" remove \\\"$INSTDIR\\\\bin\\\"'
")
include(CPack)

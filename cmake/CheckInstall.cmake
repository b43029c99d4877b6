# Installs a build folder into a scratch prefix and checks what lands there:
# exactly the programs, desktop entry, metadata and icons, naming each other
# rightly, and an orvane-db that starts and answers --help.
# cmake -DBUILD_DIR=... -DPREFIX=... -DAPP_ID=... -DBINDIR=... -DDATADIR=... -P CheckInstall.cmake
# (BINDIR and DATADIR: GNUInstallDirs' CMAKE_INSTALL_BINDIR and CMAKE_INSTALL_DATADIR)
foreach(var BUILD_DIR PREFIX APP_ID BINDIR DATADIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(bin ${BINDIR})
set(share ${DATADIR})
set(expected
    ${bin}/orvane
    ${bin}/orvane-db
    ${share}/applications/${APP_ID}.desktop
    ${share}/icons/hicolor/128x128/apps/orvane.png
    ${share}/icons/hicolor/scalable/apps/orvane.svg
    ${share}/metainfo/${APP_ID}.metainfo.xml)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed_lines "${installed}")
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  message(FATAL_ERROR "installed:\n  ${installed_lines}\nexpected:\n  ${expected_lines}")
endif()

foreach(program orvane orvane-db)
  execute_process(COMMAND test -x "${PREFIX}/${bin}/${program}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${bin}/${program} is not executable")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/${bin}/orvane-db" --help
                RESULT_VARIABLE result OUTPUT_VARIABLE help ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT help MATCHES "orvane-db import")
  message(FATAL_ERROR "the installed orvane-db --help gave ${result}:\n${help}${errors}")
endif()

# The desktop entry starts the installed program with the installed icon; the
# metadata names that desktop entry and those programs.
file(STRINGS "${PREFIX}/${share}/applications/${APP_ID}.desktop" exec REGEX "^Exec=")
file(STRINGS "${PREFIX}/${share}/applications/${APP_ID}.desktop" icon REGEX "^Icon=")
if(NOT exec STREQUAL "Exec=orvane" OR NOT icon STREQUAL "Icon=orvane")
  message(FATAL_ERROR "the desktop entry starts \"${exec}\" with \"${icon}\"")
endif()
file(READ "${PREFIX}/${share}/metainfo/${APP_ID}.metainfo.xml" metainfo)
foreach(part "<id>${APP_ID}</id>" "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
             "<binary>orvane</binary>" "<binary>orvane-db</binary>")
  string(FIND "${metainfo}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the metadata lacks ${part}")
  endif()
endforeach()

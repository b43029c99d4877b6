# What the Windows installer holds (`cmake --install` into a folder that
# scripts/package hands to NSIS): the two programs with, beside them, the Qt,
# PostgreSQL, OpenSSL and compiler runtime libraries and the Qt plugins they
# load, so that nothing else need be installed on the desk.
# Included from the top-level CMakeLists.txt once the targets orvane and orvane-db exist.

install(TARGETS orvane orvane-db RUNTIME DESTINATION .)

# Installs libraries of the Windows prefix into DESTINATION. With
# `cmake --install --strip` (scripts/windows) they are stripped like the programs:
# install(FILES) copies them as they are, and the compiler's runtime carries its
# debug information (libstdc++ is 23 MB with it, 2 MB without).
function(orvane_install_libraries destination)
  foreach(library IN LISTS ARGN)
    install(FILES "${ORVANE_WINDOWS_PREFIX}/${library}" DESTINATION ${destination})
    if(CMAKE_STRIP)
      get_filename_component(name "${library}" NAME)
      install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR \"${CMAKE_STRIP} failed on ${name}\")
  endif()
endif()")
    endif()
  endforeach()
endfunction()

orvane_install_libraries(.
  bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Sql.dll bin/Qt6PrintSupport.dll bin/Qt6Network.dll
  bin/libpq.dll bin/libssl-3-x64.dll bin/libcrypto-3-x64.dll
  bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll bin/libwinpthread-1.dll)
orvane_install_libraries(platforms plugins/platforms/qwindows.dll)
orvane_install_libraries(styles plugins/styles/qwindowsvistastyle.dll)
orvane_install_libraries(sqldrivers plugins/sqldrivers/qsqlite.dll plugins/sqldrivers/qsqlpsql.dll)
# The opener's picture is a JPEG; the icons, ICO files.
orvane_install_libraries(imageformats
  plugins/imageformats/qjpeg.dll plugins/imageformats/qgif.dll plugins/imageformats/qico.dll)

# Qt's own French texts (the buttons of its dialogs): the same file as on
# Debian, from qt6-translations-l10n (it holds no code).
find_file(ORVANE_QT_FRENCH qtbase_fr.qm PATHS /usr/share/qt6/translations NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
# Without it every Qt dialog of the Windows program would speak English.
if(NOT ORVANE_QT_FRENCH)
  message(FATAL_ERROR "qtbase_fr.qm not found in /usr/share/qt6/translations: install qt6-translations-l10n (scripts/deps)")
endif()
install(FILES ${ORVANE_QT_FRENCH} DESTINATION translations)
# Where Qt looks for its plugins and translations: beside the programs.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/qt.conf DESTINATION .)

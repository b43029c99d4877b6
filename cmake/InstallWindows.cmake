# What the Windows installer holds (`cmake --install` into a folder that
# scripts/package hands to NSIS): the two programs with, beside them, the Qt,
# PostgreSQL, OpenSSL and compiler runtime libraries and the Qt plugins they
# load, so that nothing else need be installed on the desk.
# Included from the top-level CMakeLists.txt once the targets orvane and orvane-db exist.

install(TARGETS orvane orvane-db RUNTIME DESTINATION .)

set(_prefix "${ORVANE_WINDOWS_PREFIX}")
install(FILES
  ${_prefix}/bin/Qt6Core.dll ${_prefix}/bin/Qt6Gui.dll ${_prefix}/bin/Qt6Widgets.dll
  ${_prefix}/bin/Qt6Sql.dll ${_prefix}/bin/Qt6PrintSupport.dll ${_prefix}/bin/Qt6Network.dll
  ${_prefix}/bin/libpq.dll ${_prefix}/bin/libssl-3-x64.dll ${_prefix}/bin/libcrypto-3-x64.dll
  ${_prefix}/bin/libstdc++-6.dll ${_prefix}/bin/libgcc_s_seh-1.dll ${_prefix}/bin/libwinpthread-1.dll
  DESTINATION .)
install(FILES ${_prefix}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${_prefix}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
install(FILES ${_prefix}/plugins/sqldrivers/qsqlite.dll ${_prefix}/plugins/sqldrivers/qsqlpsql.dll
        DESTINATION sqldrivers)
# The opener's picture is a JPEG; the icons, ICO files.
install(FILES ${_prefix}/plugins/imageformats/qjpeg.dll ${_prefix}/plugins/imageformats/qgif.dll
              ${_prefix}/plugins/imageformats/qico.dll
        DESTINATION imageformats)

# Qt's own French texts (the buttons of its dialogs): the same file as on
# Debian, from qt6-translations-l10n (it holds no code).
find_file(ORVANE_QT_FRENCH qtbase_fr.qm PATHS /usr/share/qt6/translations NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(ORVANE_QT_FRENCH)
  install(FILES ${ORVANE_QT_FRENCH} DESTINATION translations)
endif()
# Where Qt looks for its plugins and translations: beside the programs.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/qt.conf DESTINATION .)

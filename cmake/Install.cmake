# What `cmake --install` puts on a machine, and the Debian package made of it
# (`cpack -G DEB` in a build folder; scripts/package does both).
# Included from the top-level CMakeLists.txt once the targets orvane and orvane-db exist.
include(GNUInstallDirs)

# The id of the desktop entry and the AppStream metadata, and their file names
# in packaging/ (org.example stands in for the company's own domain).
set(ORVANE_APP_ID org.example.Orvane)
set(ORVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS orvane orvane-db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ORVANE_PACKAGING_DIR}/${ORVANE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORVANE_PACKAGING_DIR}/${ORVANE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ORVANE_PACKAGING_DIR}/orvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# orvane.svg rendered at 128x128, kept in the tree so that building needs no SVG renderer.
install(FILES ${ORVANE_PACKAGING_DIR}/orvane-128.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME orvane.png)

# The checks of what is installed: the desktop entry and the AppStream metadata
# as the desktop's own tools read them (from scripts/deps), and an install into
# a scratch folder holding exactly the files above, consistent with each other.
find_program(ORVANE_DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(ORVANE_APPSTREAMCLI appstreamcli)
if(ORVANE_DESKTOP_FILE_VALIDATE)
  add_test(NAME desktop_entry
           COMMAND ${ORVANE_DESKTOP_FILE_VALIDATE} ${ORVANE_PACKAGING_DIR}/${ORVANE_APP_ID}.desktop)
  # desktop-file-validate exits 0 after warnings; they fail the test too.
  set_tests_properties(desktop_entry PROPERTIES FAIL_REGULAR_EXPRESSION ": error: |: warning: ")
else()
  message(STATUS "desktop-file-validate not found (scripts/deps installs it): no desktop_entry test")
endif()
if(ORVANE_APPSTREAMCLI)
  add_test(NAME appstream_metadata
           COMMAND ${ORVANE_APPSTREAMCLI} validate --no-net ${ORVANE_PACKAGING_DIR}/${ORVANE_APP_ID}.metainfo.xml)
else()
  message(STATUS "appstreamcli not found (scripts/deps installs it): no appstream_metadata test")
endif()
add_test(NAME install_layout
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                 -DPREFIX=${PROJECT_BINARY_DIR}/install-check -DAPP_ID=${ORVANE_APP_ID}
                 -DBINDIR=${CMAKE_INSTALL_BINDIR} -DDATADIR=${CMAKE_INSTALL_DATADIR}
                 -P ${CMAKE_CURRENT_LIST_DIR}/CheckInstall.cmake)

# The Debian package: orvane_3.0.0_amd64.deb.
set(ORVANE_PACKAGE_MAINTAINER "Orvane developers <orvane@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(CPACK_PACKAGE_VERSION_MINOR ${PROJECT_VERSION_MINOR})
if(PROJECT_VERSION_PATCH STREQUAL "")
  set(CPACK_PACKAGE_VERSION_PATCH 0)
else()
  set(CPACK_PACKAGE_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
set(CPACK_PACKAGE_VERSION
    "${CPACK_PACKAGE_VERSION_MAJOR}.${CPACK_PACKAGE_VERSION_MINOR}.${CPACK_PACKAGE_VERSION_PATCH}")
set(CPACK_PACKAGE_CONTACT "${ORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "registers of an equipment supplier's service desk")
# CPack puts the summary first, then this.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Orvane keeps the five registers of a service desk (returns, loans, calls,
rentals and sales) in two local SQLite database files and shows them one
record at a time on French-language sheets. The administrators' tool
orvane-db creates the database files and imports registers from Access files.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The libraries the two programs link come from dpkg-shlibdeps; Qt loads the
# SQLite and PostgreSQL drivers and its French translation as files at run
# time, so those are named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, libqt6sql6-psql")
include(CPack)

# Installation layout and the Debian package (scripts/package.sh runs cpack in the build tree).
set(OPS_APP_ID org.ops7310.Ops7310)
set(OPS_RELEASE_DATE 2026-12-15)
set(OPS_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS Ops7310 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${OPS_PACKAGING_DIR}/${OPS_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${OPS_PACKAGING_DIR}/${OPS_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${OPS_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${OPS_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${OPS_PACKAGING_DIR}/icons/${OPS_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# A commented settings file to start from (the console's "Base de données…" writes the real one).
install(FILES ${OPS_PACKAGING_DIR}/DatabaseOps7310.ini.exemple DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ops7310)
# What Debian policy asks of every package: the copyright file, a changelog and a manual page,
# the last two compressed as packages ship them (no time stamp, so the bytes do not vary).
set(OPS_PACKAGE_MAINTAINER "Ops7310 <maintainers@ops7310.org>" CACHE STRING "Maintainer of the Debian package")
install(FILES ${OPS_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ops7310)
foreach(doc changelog Ops7310.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${doc}.gz
                     COMMAND gzip -9 -n -c ${OPS_PACKAGING_DIR}/${doc} > ${CMAKE_BINARY_DIR}/${doc}.gz
                     DEPENDS ${OPS_PACKAGING_DIR}/${doc} VERBATIM)
endforeach()
add_custom_target(ops_package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz ${CMAKE_BINARY_DIR}/Ops7310.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ops7310
        RENAME changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/Ops7310.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(size 48 128)
  install(FILES ${OPS_PACKAGING_DIR}/icons/ops7310-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${OPS_APP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ops7310)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${OPS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OPS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration des logiciels: console for a shared Firebird database")
set(CPACK_PACKAGE_DESCRIPTION
    "Monitoring, SQL bench, command queue, logging configuration, lock files, header statistics,\n"
    "trace sessions and repair sequence for the applications that share one Firebird database.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # ops7310_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the executable links come from dpkg-shlibdeps. What it loads at run time or runs
# is recommended: the client library, the SMB client of the network walk, the secret service
# QtKeychain talks to, the server's tools. The SQLite driver of Qt is a plugin (no link, so
# dpkg-shlibdeps cannot see it) that the monitoring history cannot do without: a dependency.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libfbclient2, libsmbclient, libsecret-1-0, gnome-keyring | kwalletmanager, firebird3.0-utils")
include(CPack)

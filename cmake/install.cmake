# Installation: the three programs and their manual pages, the desktop
# entry, the icons, the AppStream metadata and the systemd user units; and a
# Debian package of them (CPack).
include(GNUInstallDirs)
include(cmake/man.cmake)

if(TARGET rankelle)
    install(TARGETS rankelle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS rankelle-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS rankelle-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES res/rankelle.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES res/org.example.rankelle.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 128)
    install(FILES res/rankelle-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME rankelle.png)
endforeach()
install(FILES res/rankelle.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# systemd looks for user units in <prefix>/lib/systemd/user for /usr and /usr/local alike.
install(FILES contrib/systemd/rankelle-capture.service contrib/systemd/rankelle-capture.timer
    DESTINATION lib/systemd/user)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rankelle)
set(CPACK_PACKAGE_VENDOR "Rankelle")
set(CPACK_PACKAGE_CONTACT "Rankelle maintainers <rankelle@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "capture and browse the daily stock rankings")
set(CPACK_PACKAGE_DESCRIPTION "\
Rankelle downloads the day's two stock rankings of a Japanese finance portal
into dated Shift_JIS CSV files and keeps a history file for each stock. The
window loads a day's file into a list; rankelle-capture captures from a
terminal, cron or the systemd user timer that comes with it.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries (Qt 6 Widgets, libcurl, ...) as dpkg-shlibdeps finds them; then
# what the programs load, start or draw with: Qt's X11 platform plugin (only
# recommended by Qt's own packages), the desktop's handler for addresses and
# files, the Japanese font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, xdg-utils, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

# Installing on Linux and the Debian package: the program, its autostart entry for
# every graphical session, the stopwatch icon, the usage directory writable by every
# user. Removing the package ends the running copies; purging it leaves the usage file
# with the parents' settings and says so.
include(GNUInstallDirs)

set(NM_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/linux)
set(NM_DEB_VERSION "${NM_VERSION_TEXT}")

install(TARGETS nu-morvane nu-morvane-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${NM_PACKAGING_DIR}/nu-morvane.desktop DESTINATION /etc/xdg/autostart)
foreach(size 16 32 48)
    install(FILES ${NM_ASSET_DIR}/stopwatch-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME nu-morvane.png)
endforeach()
# systemd reads packaged tmpfiles entries from /usr/lib/tmpfiles.d (not multiarch).
configure_file(${NM_PACKAGING_DIR}/nu-morvane.tmpfiles.in ${CMAKE_BINARY_DIR}/deb/nu-morvane.conf
    @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/deb/nu-morvane.conf DESTINATION lib/tmpfiles.d)
install(FILES ${NM_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(TMPFILES_NAME nu-morvane.conf)
# The package's path of the program, whatever prefix the build tree has (see below).
set(PROGRAM_PATH /usr/${CMAKE_INSTALL_BINDIR}/nu-morvane)
foreach(script postinst prerm postrm)
    configure_file(${NM_PACKAGING_DIR}/${script}.in ${CMAKE_BINARY_DIR}/deb/${script} @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
endforeach()
configure_file(${NM_PACKAGING_DIR}/changelog.in ${CMAKE_BINARY_DIR}/deb/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/deb/changelog.gz
    COMMAND gzip -n -9 -c ${CMAKE_BINARY_DIR}/deb/changelog > ${CMAKE_BINARY_DIR}/deb/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog)
add_custom_target(deb_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/deb/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The autostart entry may be changed by the administrator and survives upgrades; after a
# removal it stays until purge, and its TryExec keeps every session from starting the
# missing program.
file(WRITE ${CMAKE_BINARY_DIR}/deb/conffiles "/etc/xdg/autostart/nu-morvane.desktop\n")

set(CPACK_GENERATOR DEB)
# The package installs under /usr whatever prefix the build tree was configured with:
# every destination above is relative to it, or absolute under /etc.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME nu-morvane)
set(CPACK_PACKAGE_VERSION ${NM_DEB_VERSION})
set(CPACK_PACKAGE_VENDOR "Bravolin EDV-Dienstleistungen")
set(CPACK_PACKAGE_CONTACT "Bravolin EDV-Dienstleistungen <info@bravolin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "limits how many minutes a day a child may use the computer")
set(CPACK_PACKAGE_DESCRIPTION
"Runs hidden in every graphical session and counts a minute of use every
minute in ${USAGE_FILE_DIR}/${NM_TRADEMARK}.ini. Once the day's allowance is used up,
it covers the screen with a German time-over window that comes back ever
faster. Parents see the day's minutes and set each child's allowance with
nu-morvane-admin, which also repairs values the program cannot read.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/postinst
    ${CMAKE_BINARY_DIR}/deb/prerm ${CMAKE_BINARY_DIR}/deb/postrm ${CMAKE_BINARY_DIR}/deb/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

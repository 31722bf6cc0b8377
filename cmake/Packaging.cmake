# The Debian package (scripts/package.sh makes it): the window program, the
# command-line program and the simulator, their manual pages, the desktop
# entry and the icons. The programs' own install() rules sit beside their
# targets; this file adds the manual pages and says how CPack builds the .deb.

# The manual pages are the programs' own --help and --version run through
# help2man at build time, so a page cannot say anything the program does not.
option(DVKOVA_BUILD_MANPAGES "Make manual pages from the programs' --help (needs help2man)" OFF)
find_program(DVKOVA_GZIP gzip)

if(DVKOVA_BUILD_MANPAGES)
    find_program(DVKOVA_HELP2MAN help2man REQUIRED)
    if(NOT DVKOVA_GZIP)
        message(FATAL_ERROR "the manual pages need gzip")
    endif()
    set(man_dir ${PROJECT_BINARY_DIR}/man)
    set(man_pages)
    # Each program with the one line the page's NAME section gives it.
    foreach(entry
            "dvkova|the window of the service tool for digital TV set-top boxes"
            "dvkova-cli|serve a digital TV set-top box on a serial line without a window"
            "dvkova-stbsim|play a digital TV set-top box on a serial line, for testing the PC side")
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 program)
        list(GET entry 1 summary)
        if(NOT TARGET ${program})
            continue()
        endif()
        set(page ${man_dir}/${program}.1)
        add_custom_command(OUTPUT ${page}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
            # No display: the pages must not depend on the machine that builds them.
            COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                    --unset=QT_QPA_PLATFORM LC_ALL=C.UTF-8
                    ${DVKOVA_HELP2MAN} --no-info --section=1 "--name=${summary}"
                    "--source=DVKova ${PROJECT_VERSION}" --output=${page}
                    $<TARGET_FILE:${program}>
            # Debian ships pages compressed, without a time stamp in the gzip header.
            COMMAND ${DVKOVA_GZIP} -9nf ${page}
            DEPENDS ${program}
            COMMENT "Manual page ${program}(1)"
            VERBATIM)
        list(APPEND man_pages ${page}.gz)
        install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    add_custom_target(dvkova_manpages ALL DEPENDS ${man_pages})
endif()

# What Debian asks of every package's documentation folder: the licence in
# its machine-readable form, and the changelog (the package is native: its
# version has no Debian revision, so the file is changelog.gz), compressed
# without a time stamp.
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/dvkova)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${doc_dir})
if(DVKOVA_GZIP)
    set(changelog ${PROJECT_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${changelog}
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
                ${PROJECT_BINARY_DIR}/changelog
        COMMAND ${DVKOVA_GZIP} -9nf ${PROJECT_BINARY_DIR}/changelog
        DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
        COMMENT "Debian changelog"
        VERBATIM)
    add_custom_target(dvkova_changelog ALL DEPENDS ${changelog})
    install(FILES ${changelog} DESTINATION ${doc_dir})
endif()

set(DVKOVA_PACKAGE_MAINTAINER "DVKova maintainers <maintainers@dvkova.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dvkova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DVKOVA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for digital TV set-top boxes on a serial line")
# CPack puts the summary first and indents these lines as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "DVKova talks to one set-top box over a serial line: a terminal for the box's
console that serves its boot loader a loader image, hands out serial numbers
from a list, or tells the box to erase its key data.

dvkova is the window; dvkova-cli does the same on a terminal or over SSH;
dvkova-stbsim plays a set-top box on a pseudo-terminal, so the tool can be
tried without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # dvkova_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) finds the libraries the programs link; libqt6gui6,
# which it brings in for the window, also holds the xcb and offscreen platform
# plugins that Qt loads at run time. The font is one the terminal view asks
# for by name, so no library dependency names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# A desktop with Wayland and no X server needs Qt's Wayland plugin.
# libpq5 is opened only when a ledger or report names a postgresql:// database.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland, libpq5")
# The station-wide serial-number ledger's folder (see cmake/debian/postinst);
# the ledger itself is the station's data and stays when the package goes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

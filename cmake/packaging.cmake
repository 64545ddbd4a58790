# SPDX-License-Identifier: GPL-3.0-or-later
# The user's guide sits beside the built binary, where ReadMe looks first, and is installed into
# the data folder, where an installed program finds it.
set(TARVIK_README ${PROJECT_SOURCE_DIR}/resources/Readme.txt)
if(EXISTS ${TARVIK_README})
    add_custom_command(TARGET tarvik-text-editor POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TARVIK_README}
                $<TARGET_FILE_DIR:tarvik-text-editor>/Readme.txt
        VERBATIM)
    install(FILES ${TARVIK_README} DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvik-text-editor)
endif()

# What Debian asks of every package besides the program: the licence (in the machine-readable
# copyright file, which names the licence text every Debian system has), the changelog and a
# manual page, both compressed as Debian compresses them (no name or time inside, so that a
# build gives the same bytes each time).
set(TARVIK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TARVIK_MANUAL_PAGE ${PROJECT_BINARY_DIR}/packaging/tarvik-text-editor.1)
configure_file(${TARVIK_PACKAGING_DIR}/tarvik-text-editor.1.in ${TARVIK_MANUAL_PAGE} @ONLY)
# The changelog's latest entry is this version.
file(STRINGS ${TARVIK_PACKAGING_DIR}/changelog _tarvik_latest LIMIT_COUNT 1)
if(NOT _tarvik_latest MATCHES "^tarvik-text-editor \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}")
endif()
set(_tarvik_compressed)
foreach(_file ${TARVIK_MANUAL_PAGE} ${TARVIK_PACKAGING_DIR}/changelog)
    get_filename_component(_name ${_file} NAME)
    set(_gz ${PROJECT_BINARY_DIR}/packaging/${_name}.gz)
    add_custom_command(OUTPUT ${_gz}
        COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" gzip ${_file} ${_gz}
        DEPENDS ${_file}
        VERBATIM)
    list(APPEND _tarvik_compressed ${_gz})
endforeach()
add_custom_target(tarvik_package_documents ALL DEPENDS ${_tarvik_compressed})
install(FILES ${PROJECT_BINARY_DIR}/packaging/tarvik-text-editor.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TARVIK_PACKAGING_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME tarvik-text-editor)
set(CPACK_PACKAGE_VENDOR "Tarvik")
set(CPACK_PACKAGE_CONTACT "Tarvik maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fast, dependable plain-text editor")
# Lines of at most 80 characters: CPack turns each into a line of the package's description.
set(CPACK_PACKAGE_DESCRIPTION "A single-document plain-text editor for the desktop. It opens, saves and
prints files of any size and encoding without losing a byte, finds and
replaces text, and offers fonts and effects, a file history and a System Info
window. A recovery journal keeps what was typed since the last save.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarvik.example.org/")
# Libraries the binary links are found by dpkg-shlibdeps; plugins Qt loads at run time are not,
# so the SVG icon engine, the Wayland platform and the Arial metric twin are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-wayland, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, cups-client")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups")
set(CPACK_STRIP_FILES ON)
include(CPack)

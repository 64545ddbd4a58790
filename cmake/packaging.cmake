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

# A Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME tarvik-text-editor)
set(CPACK_PACKAGE_VENDOR "Tarvik")
set(CPACK_PACKAGE_CONTACT "Tarvik maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fast, dependable plain-text editor")
set(CPACK_PACKAGE_DESCRIPTION "A single-document plain-text editor for the desktop: open, save \
and print files in any encoding without losing a byte, find and replace, fonts and effects, a \
file history and a System Info window.")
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

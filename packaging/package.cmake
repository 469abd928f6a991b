# The Debian package that `cpack` (or `cmake --build build --target package`) makes of the
# install rules in packaging/CMakeLists.txt: quorvelin_<version>_<architecture>.deb in the build
# directory, for example quorvelin_1.3.0_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvelin)
set(CPACK_PACKAGE_VENDOR "The Quorvelin developers")
set(CPACK_PACKAGE_CONTACT "${QUORVELIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps turns the libraries the executable needs (FLTK, its image library, the C++
# runtime) into Depends on the Debian packages that hold them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# quorvelin-cli sync keeps the book in step with a CardDAV server through vdirsyncer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS vdirsyncer)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "small address book that keeps each friend as free text
Quorvelin is a desktop address book for one person. Each friend is one piece
of free text (name, address, telephone numbers, birthday, notes, over as many
lines as you like), and all friends live in one plain file in the user's own
directory. You can add friends, browse them, search them, delete or edit the
one on display, and gather every match into a report saved as a text file.
It is written in C++ on FLTK 1.3.")

# The package must hold the manual: without groff, cpack stops before it makes anything.
if(NOT QUORVELIN_MANUAL)
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackRefusal.cmake)
    file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
         "message(FATAL_ERROR \"The package needs the manual README.pdf, which needs groff and "
         "gropdf (package groff): run sh scripts/install-deps and configure again.\")\n")
endif()

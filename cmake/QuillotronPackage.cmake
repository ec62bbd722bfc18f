# The Debian package, built by CPack's DEB generator from what
# `cmake --install` installs (scripts/package.sh).

set(QUILLOTRON_PACKAGE_MAINTAINER "Quillotron developers <packages@quillotron.org>"
  CACHE STRING "The Debian package's maintainer, as Name <address>")
# The changelog's date, fixed so that the same sources give the same package.
set(QUILLOTRON_PACKAGE_DATE "Wed, 16 Dec 2026 12:00:00 +0000")

# Debian keeps a package's copyright and changelog in its doc folder.
set(doc_folder ${CMAKE_INSTALL_DATADIR}/doc/quillotron)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP_COMMAND} -9 -n -c ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
add_custom_target(quillotron_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${doc_folder})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillotron)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUILLOTRON_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "memory tester for graphics cards, through OpenCL")
# CPack puts the summary first and indents the rest; an empty line becomes
# Debian's paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillotron claims as much of a graphics card's memory as the OpenCL driver
gives, fills and checks it with a fixed plan of memory tests run as OpenCL
kernels, and reports the lowest failing address with the byte it expected
and the byte it found.

The package holds the command-line program quillotron-cli, for workstations
and headless GPU servers, the desktop program quillotron, and
quillotron-fleet, which tests the nodes of a Slurm cluster.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${HomepageUrl})
# The libraries the programs link come from dpkg-shlibdeps; the fleet
# script needs python3.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
# Without an OpenCL driver the programs find no device to test.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "opencl-icd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The programs look for their data under the prefix they were built for.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)

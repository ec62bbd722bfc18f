# The Debian packages, built by CPack's DEB generator from what
# `cmake --install` installs (scripts/package.sh), one package a component
# (cmake/QuillotronComponents.cmake).

set(QUILLOTRON_PACKAGE_MAINTAINER "Quillotron developers <packages@quillotron.org>"
  CACHE STRING "The Debian packages' maintainer, as Name <address>")
# The changelog's date, fixed so that the same sources give the same packages.
set(QUILLOTRON_PACKAGE_DATE "Wed, 16 Dec 2026 12:00:00 +0000")

# Both packages come from one source, so they carry the same copyright and
# changelog, each in its own doc folder.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP_COMMAND} -9 -n -c ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
add_custom_target(quillotron_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
foreach(component IN LISTS QUILLOTRON_COMPONENTS)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${QUILLOTRON_DOC_FOLDER_${component}} COMPONENT ${component})
endforeach()

# A file installed without a component would land in a third package that
# nobody installs.
get_cmake_property(installed_components COMPONENTS)
list(SORT installed_components)
set(expected_components ${QUILLOTRON_COMPONENTS})
list(SORT expected_components)
if(NOT installed_components STREQUAL expected_components)
  message(FATAL_ERROR "The install() calls name the components '${installed_components}'; "
    "each must name one of '${QUILLOTRON_COMPONENTS}' (cmake/QuillotronComponents.cmake)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${QUILLOTRON_COMPONENTS})
set(CPACK_PACKAGE_NAME quillotron)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUILLOTRON_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SOURCE quillotron)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${HomepageUrl})
# The libraries the programs link come from dpkg-shlibdeps, the OpenCL
# loader's from the override that cmake/debian/add_shlibs_local.cmake hands it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/add_shlibs_local.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The programs look for their data under the prefix they were built for.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Each description's first line is the package's summary; CPack indents the
# rest, and an empty line becomes Debian's paragraph break.
set(about_the_tests "Quillotron claims as much of a graphics card's memory as the OpenCL driver
gives, fills and checks it with a fixed plan of memory tests run as OpenCL
kernels, and reports the lowest failing address with the byte it expected
and the byte it found.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME ${QUILLOTRON_PACKAGE_cli})
set(CPACK_DEBIAN_CLI_DESCRIPTION "memory tester for graphics cards, through OpenCL: command line
${about_the_tests}

This package holds the command-line program quillotron-cli, for
workstations and headless GPU servers, with its kernel program file and
the documents for users, and quillotron-fleet, which tests the nodes of a
Slurm cluster. It needs no graphical desktop.")
# The fleet script runs on python3.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS python3)
# Without an OpenCL driver the programs find no device to test.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS opencl-icd)

if(QUILLOTRON_DESKTOP)
  set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME ${QUILLOTRON_PACKAGE_desktop})
  set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "memory tester for graphics cards, through OpenCL: desktop program
${about_the_tests}

This package holds the desktop program quillotron, on Qt 6. It runs the
same tests as the command-line program of quillotron-cli, whose kernel
program file and documents it uses.")
  # The window runs from the command line's kernel program file, of the
  # very same build.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_COMPONENT_DESKTOP_DEPENDS cli)
endif()
include(CPack)

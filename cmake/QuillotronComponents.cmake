# Each install() names its component, and each component is one Debian
# package (cmake/QuillotronPackage.cmake): `cli`, the command line with what
# it runs with and the documents for users, which needs no Qt, and
# `desktop`, the window, which depends on it.
set(QUILLOTRON_COMPONENTS cli)
set(QUILLOTRON_PACKAGE_cli quillotron-cli)
if(QUILLOTRON_DESKTOP)
  list(APPEND QUILLOTRON_COMPONENTS desktop)
  set(QUILLOTRON_PACKAGE_desktop quillotron)
endif()
# Debian keeps a package's documents, copyright and changelog in a folder
# named after the package.
foreach(component IN LISTS QUILLOTRON_COMPONENTS)
  set(QUILLOTRON_DOC_FOLDER_${component} ${CMAKE_INSTALL_DATADIR}/doc/${QUILLOTRON_PACKAGE_${component}})
endforeach()

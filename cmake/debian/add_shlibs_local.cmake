# Run by cpack once the components are staged: dpkg-shlibdeps reads
# debian/shlibs.local before any library's own symbols file, in the folder it
# runs in, which for each package is the component's staging folder. CPack
# removes that debian/ folder once dpkg-shlibdeps ran, before it packs.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  file(COPY ${CMAKE_CURRENT_LIST_DIR}/shlibs.local DESTINATION ${CPACK_TEMPORARY_DIRECTORY}/${component}/debian)
endforeach()

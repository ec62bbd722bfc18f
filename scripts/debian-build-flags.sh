# Sourced by the scripts that build what the Debian package holds: sets
# `debian_cmake_arguments` to configure a build for /usr with Debian's
# hardening flags, as a package built by debhelper gets them. Nothing is
# exported, so builds configured later keep their own flags. Without -g:
# CPack strips the programs, so debug information would be compiled only to
# be thrown away, and it doubles the build's time.
debian_build_flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
debian_cxx_flags=" $(debian_build_flag CPPFLAGS) $(debian_build_flag CXXFLAGS) "
debian_cmake_arguments=(
  -DCMAKE_INSTALL_PREFIX=/usr
  "-DCMAKE_CXX_FLAGS=${debian_cxx_flags// -g / }"
  "-DCMAKE_EXE_LINKER_FLAGS=$(debian_build_flag LDFLAGS)"
)

#!/usr/bin/env bash
# Builds the Debian package build/package/quillotron_<version>_amd64.deb: an
# optimised build without the tests, for /usr, packed by CPack's DEB
# generator. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's hardening flags, as a package built by debhelper gets them.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# Without -g: CPack strips the programs, so debug information would be
# compiled only to be thrown away, and it doubles the build's time.
CXXFLAGS=" $CXXFLAGS "
CXXFLAGS=${CXXFLAGS// -g / }
cmake --preset package -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build --preset package
# A package left from an earlier version must not be taken for this one.
rm -f build/package/quillotron_*.deb
(cd build/package && cpack -G DEB >/dev/null)
ls "$PWD"/build/package/quillotron_*_amd64.deb

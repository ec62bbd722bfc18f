#!/usr/bin/env bash
# Builds the Debian package build/<preset>/quillotron_<version>_amd64.deb: an
# optimised build for /usr with Debian's hardening flags, packed by CPack's
# DEB generator. The preset is `package` (no tests) unless one is named: the
# test command packs its `release` build, configured the same way, so that
# the package holds the very programs its tests ran. Prints the package's
# path last.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-package}

source scripts/debian-build-flags.sh
cmake --preset "$preset" "${debian_cmake_arguments[@]}" >/dev/null
cmake --build --preset "$preset"
# A package left from an earlier version must not be taken for this one.
rm -f "build/$preset"/quillotron_*.deb
(cd "build/$preset" && cpack -G DEB >/dev/null)
ls "$PWD/build/$preset"/quillotron_*_amd64.deb

#!/usr/bin/env bash
# Builds the Debian packages build/<preset>/quillotron-cli_<version>_amd64.deb
# (the command line, the fleet script, the kernel program file and the
# documents) and build/<preset>/quillotron_<version>_amd64.deb (the desktop
# program, which depends on the first): an optimised build for /usr with
# Debian's hardening flags, packed by CPack's DEB generator. The preset is
# `package` (no tests) unless one is named: the test command packs its
# `release` build, configured the same way, so that the packages hold the
# very programs its tests ran. Prints the two packages' paths last, the
# command line's first.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-package}

source scripts/debian-build-flags.sh
cmake --preset "$preset" "${debian_cmake_arguments[@]}" >/dev/null
cmake --build --preset "$preset"
# Packages left from an earlier version must not be taken for these.
rm -f "build/$preset"/quillotron_*.deb "build/$preset"/quillotron-cli_*.deb
(cd "build/$preset" && cpack -G DEB >/dev/null)
ls "$PWD/build/$preset"/quillotron-cli_*_amd64.deb
ls "$PWD/build/$preset"/quillotron_*_amd64.deb

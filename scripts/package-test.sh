#!/usr/bin/env bash
# Builds the two Debian packages and checks them with lintian. As root, on a
# throwaway machine (CI), it also installs the command-line package alone,
# checks that nothing of a desktop comes with it, runs the installed programs
# from a folder without a kernel program file, adds the desktop package, and
# removes both again. Its argument, if any, is the preset to pack (see
# package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

debs=$(scripts/package.sh "$@" | tail -n 2)
{ read -r cli_deb; read -r desktop_deb; } <<<"$debs"
echo "Packages: $cli_deb $desktop_deb"
lintian --fail-on error --suppress-tags-from-file /dev/null "$cli_deb" "$desktop_deb"

if [[ $(id -u) -ne 0 ]]; then
  echo "Not running as root: the packages were built and checked; installing them was skipped."
  exit 0
fi

apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
purge_installed() {
  local present=()
  for package in quillotron quillotron-cli; do if installed "$package"; then present+=("$package"); fi; done
  if ((${#present[@]})); then apt_get purge "${present[@]}"; fi
}
# The files a package installed that are still there; folders may be shared
# with other packages.
files_left() { while IFS= read -r path; do if [[ -f $path || -L $path ]]; then echo "$path"; fi; done <<<"$1"; }

# Packages left installed by an earlier run go first, so that this run tests
# the packages it built.
purge_installed
folder=$(mktemp -d)
cleanup() {
  rm -rf "$folder"
  purge_installed >/dev/null
}
trap cleanup EXIT

apt_get install "$cli_deb"
if installed quillotron; then echo "Installing quillotron-cli installed the desktop package too"; exit 1; fi
# A server without a desktop takes the command-line package: no package it
# may pull in, through any alternative of its dependencies, is of Qt, X11,
# Wayland, OpenGL/EGL or the fonts a desktop draws with. The rule is by
# package name: libqt*, qt<N>-*, the X client libraries (libx11*, libxcb*,
# libxext*, libxkb*, ...), x11-*, xfonts-*, xkb-data, libgl1*, libglx*,
# libglvnd*, libglapi*, libgles*, libegl*, libopengl*, libgbm*, libwayland*,
# fontconfig, libfontconfig*, libfreetype*, libharfbuzz*, fonts-*.
desktop_stack='^(libqt|qt[0-9]-|libx(11|cb|ext|kb|au|dmcp|fixes|shmfence|xf86|render|i[0-9])|libsm[0-9]|libice[0-9]|x11-|xfonts-|xkb-data|libgl(1|x|vnd|api|es)|libegl|libopengl|libgbm|libwayland|fontconfig|libfontconfig|libfreetype|libharfbuzz|fonts-)'
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances quillotron-cli |
  grep -v '^[ <]' | sort -u)
desktop_packages=$(grep -E "$desktop_stack" <<<"$closure" || true)
if [[ -n $desktop_packages ]]; then echo "quillotron-cli pulls in the desktop's packages:"; echo "$desktop_packages"; exit 1; fi
echo "quillotron-cli pulls in $(wc -l <<<"$closure") packages, itself included, none of a desktop."
cli_files=$(dpkg-query -L quillotron-cli)

/usr/bin/quillotron-cli devices
/usr/bin/quillotron-fleet --help >/dev/null
# The documents that the help and the manual pages point to are installed.
[[ -f /usr/share/doc/quillotron-cli/json-lines.md ]] || { echo "/usr/share/doc/quillotron-cli/json-lines.md is not installed"; exit 1; }
# From a folder without the kernel program file, the run finds the installed one.
cd "$folder"
POCL_CACHE_DIR="$folder/pocl-cache" /usr/bin/quillotron-cli run --all-devices --memory-limit 64 | tee run.log
# The log ends at the first empty line, where the run's summary begins.
log_end=$(awk 'NF == 0 { exit } { last = $0 } END { print last }' run.log)
[[ $log_end == "All tests OK." ]] || { echo "The installed program's run did not end \"All tests OK.\""; exit 1; }
grep -q '^Summary of the run$' run.log || { echo "The installed program's run has no summary"; exit 1; }
# The installed kernel program file is the one the installed program trusts:
# the digest it logs is the file's own.
installed_kernels=/usr/share/quillotron/brcdiff.ogr
digest=$(sha256sum "$installed_kernels" | cut -d' ' -f1)
grep -qxF "Kernel program file: $installed_kernels (SHA-256 $digest)" run.log ||
  { echo "The installed program's run did not name $installed_kernels with its digest $digest"; exit 1; }
cd - >/dev/null

apt_get install "$desktop_deb"
[[ -x /usr/bin/quillotron ]] || { echo "/usr/bin/quillotron is not installed"; exit 1; }
# The window runs from the command line's kernel program file: of the very same build.
cli_dependency="quillotron-cli (= $(dpkg-query -W -f='${Version}' quillotron-cli))"
desktop_depends=$(dpkg-query -W -f='${Depends}' quillotron)
[[ ", $desktop_depends, " == *", $cli_dependency, "* ]] ||
  { echo "quillotron does not depend on $cli_dependency: $desktop_depends"; exit 1; }
desktop_files=$(dpkg-query -L quillotron)

apt_get purge quillotron quillotron-cli
for program in /usr/bin/quillotron-cli /usr/bin/quillotron; do
  if [[ -e $program ]]; then echo "$program is still there after the purge"; exit 1; fi
done
left=$(files_left "$cli_files"; files_left "$desktop_files")
if [[ -n $left ]]; then echo "Left behind after the purge:"; echo "$left"; exit 1; fi
echo "The packages installed, the command line alone and then the desktop, ran from another folder and were removed without a trace."

#!/usr/bin/env bash
# Builds the Debian package and checks it with lintian. As root, on a
# throwaway machine (CI), it also installs the package, runs the installed
# programs from a folder without a kernel program file, and removes it again.
# Its argument, if any, is the preset to pack (see package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

deb=$(scripts/package.sh "$@" | tail -n 1)
echo "Package: $deb"
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"

if [[ $(id -u) -ne 0 ]]; then
  echo "Not running as root: the package was built and checked; installing it was skipped."
  exit 0
fi

apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"; }
installed() { dpkg-query -W -f='${Status}' quillotron 2>/dev/null | grep -q 'install ok installed'; }

# A package left installed by an earlier run goes first, so that this run
# tests the package it built.
if installed; then apt_get purge quillotron; fi
folder=$(mktemp -d)
cleanup() {
  rm -rf "$folder"
  if installed; then apt_get purge quillotron >/dev/null; fi
}
trap cleanup EXIT

apt_get install "$deb"
files=$(dpkg-query -L quillotron)

/usr/bin/quillotron-cli devices
/usr/bin/quillotron-fleet --help >/dev/null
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

apt_get purge quillotron
if [[ -e /usr/bin/quillotron-cli ]]; then echo "/usr/bin/quillotron-cli is still there after the purge"; exit 1; fi
# Folders may be shared with other packages; the package's own files must all be gone.
left=$(while IFS= read -r path; do if [[ -f $path || -L $path ]]; then echo "$path"; fi; done <<<"$files")
if [[ -n $left ]]; then echo "Left behind after the purge:"; echo "$left"; exit 1; fi
echo "The package installed, ran from another folder and was removed without a trace."

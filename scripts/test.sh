#!/usr/bin/env bash
# Builds and runs every test: the optimised build, the Debian package (built,
# checked, and as root installed, run and removed), quillotron-fleet on a
# one-node Slurm cluster of this machine, a minute of fuzzing of the
# kernel program file decoder, the unit tests with the run's worker thread
# under the thread sanitizer, then everything under the address and
# undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

run_preset() {
  echo "=== $1 ==="
  cmake --preset "$1"
  cmake --build --preset "$1"
  ctest --preset "$1"
}

run_preset release
echo "=== package ==="
scripts/package-test.sh
echo "=== fleets on Slurm ==="
scripts/fleet-test.sh
echo "=== fuzz ==="
scripts/fuzz.sh 60
run_preset tsan
run_preset sanitize

#!/usr/bin/env bash
# Builds and runs every test: the optimised build, the Debian package (built,
# checked, and as root installed, run and removed), quillotron-fleet on a
# one-node Slurm cluster of this machine, a minute of fuzzing of the
# kernel program file decoder, the unit tests with the run's worker thread
# under the thread sanitizer, then everything under the address and
# undefined-behaviour sanitizers. Each stage says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

stage() {
  local name=$1 started=$SECONDS
  shift
  echo "=== $name ==="
  "$@"
  echo "=== $name: $((SECONDS - started)) s ==="
}
run_preset() {
  cmake --preset "$1"
  cmake --build --preset "$1"
  ctest --preset "$1"
}

stage release run_preset release
stage package scripts/package-test.sh
stage "fleets on Slurm" scripts/fleet-test.sh
stage fuzz scripts/fuzz.sh 60
stage tsan run_preset tsan
stage sanitize run_preset sanitize
echo "=== every test passed in $SECONDS s ==="

#!/usr/bin/env bash
# Builds and runs every test: the optimised build, the Debian package
# (packed from that build, checked, and as root installed, run and removed),
# quillotron-fleet on a one-node Slurm cluster of this machine, a minute of
# fuzzing of the kernel program file decoder, the unit tests with the run's
# worker thread under the thread sanitizer, then everything under the address
# and undefined-behaviour sanitizers. Each stage says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

stage() {
  local name=$1 started=$SECONDS
  shift
  echo "=== $name ==="
  "$@"
  echo "=== $name: $((SECONDS - started)) s ==="
}
# A preset, then any arguments for its configure step.
run_preset() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}

# The optimised build is configured as the package is, so that the package
# stage packs the programs these tests ran instead of building them again.
source scripts/debian-build-flags.sh
stage release run_preset release "${debian_cmake_arguments[@]}"
# The fuzzer runs on one core for its minute; it runs beside the package and
# Slurm stages, which spend much of their time in apt, lintian and daemons.
# In a session of its own, so that a failing stage stops it with the script.
stage "fuzz: build" bash -c 'cmake --preset fuzz >/dev/null && cmake --build --preset fuzz'
fuzz_started=$SECONDS
setsid scripts/fuzz.sh 60 >build/fuzz.log 2>&1 &
fuzz=$!
trap 'kill -- -"$fuzz" 2>/dev/null || kill "$fuzz" 2>/dev/null || true' EXIT
stage package scripts/package-test.sh release
stage "fleets on Slurm" scripts/fleet-test.sh
echo "=== fuzz ==="
fuzz_status=0
wait "$fuzz" || fuzz_status=$?
cat build/fuzz.log
if [[ $fuzz_status -ne 0 ]]; then echo "=== fuzz failed with exit status $fuzz_status ==="; exit "$fuzz_status"; fi
echo "=== fuzz: $((SECONDS - fuzz_started)) s, beside the stages above ==="
stage tsan run_preset tsan
stage sanitize run_preset sanitize
echo "=== every test passed in $SECONDS s ==="

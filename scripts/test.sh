#!/usr/bin/env bash
# Builds and runs every test, first in the optimised build, then under the
# address and undefined-behaviour sanitizers; then the unit tests, with the
# run's worker thread, under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in release sanitize tsan; do
  echo "=== ${preset} ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

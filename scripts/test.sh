#!/usr/bin/env bash
# Builds and runs every test: first in the optimised build, then under the
# address and undefined-behaviour sanitizers; then fuzzes the kernel program
# file decoder for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in release sanitize; do
  echo "=== ${preset} ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "=== fuzz ==="
scripts/fuzz.sh 60

#!/usr/bin/env bash
# Builds the optimised program and runs its main job from the folder that
# holds the program.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release
cd build/release
./quillotron-cli devices

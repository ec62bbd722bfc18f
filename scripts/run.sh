#!/usr/bin/env bash
# Builds the optimised programs and runs the main job from the folder that
# holds them and the kernel program file: a memory test of the first suitable
# GPU, or, on a machine without one, of 1 GiB of the processor's OpenCL device.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release
cd build/release
if ./quillotron-cli devices | grep -q '^Suitable platforms count: [1-9]'; then
  exec ./quillotron-cli run
fi
echo "No suitable GPU here: testing 1 GiB of this machine's OpenCL processor device instead."
exec ./quillotron-cli run --all-devices --memory-limit 1024

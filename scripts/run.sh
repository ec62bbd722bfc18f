#!/usr/bin/env bash
# Builds the command-line program alone (no tests, no desktop program) and
# runs the main job from the folder that holds it and the kernel program
# file: a memory test of the first suitable GPU, or, on a machine without
# one, of 1 GiB of the processor's OpenCL device. Arguments go to
# `quillotron-cli run` as they are (scripts/run.sh --loops 2).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "Building quillotron-cli in build/cli (about a minute on 2 cores the first time), then testing a GPU's memory (about half a minute on a processor)."
cmake --preset cli >/dev/null
cmake --build --preset cli
cd build/cli
if ./quillotron-cli devices | grep -q '^Suitable platforms count: [1-9]'; then
  exec ./quillotron-cli run "$@"
fi
echo "No suitable GPU here: testing 1 GiB of this machine's OpenCL processor device instead."
exec ./quillotron-cli run --all-devices --memory-limit 1024 "$@"

#!/usr/bin/env bash
# Fuzzes the kernel program file decoder for a bounded time (seconds, default
# 60) under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
corpus=build/fuzz/corpus
mkdir -p "$corpus"
# A real kernel program file, when the release build made one, starts the
# search from a valid input.
if [[ -f build/release/brcdiff.ogr ]]; then cp build/release/brcdiff.ogr "$corpus/"; fi
build/fuzz/kernel_program_fuzzer -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -n 15

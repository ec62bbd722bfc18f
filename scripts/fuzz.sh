#!/usr/bin/env bash
# Fuzzes the kernel program file decoder, then the report's reader of result
# lines, for a bounded time (seconds in all, default 60, half each) under the
# address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
each=$((seconds / 2))
corpus=build/fuzz/corpus
mkdir -p "$corpus" build/fuzz/report-corpus
# A real kernel program file, when the release build made one, starts the
# search from a valid input.
if [[ -f build/release/brcdiff.ogr ]]; then cp build/release/brcdiff.ogr "$corpus/"; fi
build/fuzz/kernel_program_fuzzer -max_total_time="$each" -max_len=65536 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -n 15
build/fuzz/report_lines_fuzzer -max_total_time="$each" -max_len=65536 -rss_limit_mb=2048 \
  -print_final_stats=1 build/fuzz/report-corpus 2>&1 | tail -n 15

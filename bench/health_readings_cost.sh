#!/usr/bin/env bash
# What reading the card's health costs a run: alternating pairs of
# `quillotron-cli run` of the standard plan on the same device, once with a
# health source that knows the card (the stand-in NVML, the card's PCI
# address through the fault shim) and once without (the same run, the
# stand-in off the library path). Each pair's ratio, readings on to off, of
# the log's `Total time` (the plan, where the readings after each pass
# fall) and of the whole process (the readings at the start and the end
# too); the median of each. The run without readings is the reference,
# measured beside each one with them, so that the machine's drift between
# pairs cancels out.
#
#   bench/health_readings_cost.sh [BUILD [PAIRS [MIB]]]
#
# BUILD defaults to build/release (its quillotron-cli, brcdiff.ogr, fault
# shim and nvml-standin), PAIRS to 5, MIB (--memory-limit) to 256.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/release}")
pairs=${2:-5}
mib=${3:-256}

work=$(mktemp -d /tmp/quillotron-health-cost.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat > "$work/nvml-script" <<EOF
device 0000:65:00.0
eccMode 1,1
corrected 0
uncorrected 0
remappedRows 0,0,0,0
retiredPagesPending 0
temperature 50
memoryClock 1215
EOF

# Prints the plan's milliseconds and the whole run's, for one run; $1 is
# "on" or "off".
one_run() {
  local readings=(env)
  [[ $1 == on ]] && readings+=("LD_LIBRARY_PATH=$build/nvml-standin" "QUILLOTRON_NVML_SCRIPT=$work/nvml-script")
  local start end
  start=$(date +%s%N)
  (cd "$build" && "${readings[@]}" POCL_CACHE_DIR="$build/pocl-cache" QUILLOTRON_LOCK_DIR="$work" \
    LD_PRELOAD="$build/libquillotron-fault-shim.so" QUILLOTRON_SHIM_IDENTITY=1:1,style=khr,pci=0000:65:00.0 \
    ./quillotron-cli run --all-devices --memory-limit "$mib" --seed 1 > "$work/run-$1.log" 2>&1)
  end=$(date +%s%N)
  if [[ $1 == on ]] && ! grep -q '^Card health from NVML' "$work/run-$1.log"; then
    echo "health_readings_cost: the run with readings read none" >&2
    exit 1
  fi
  local plan
  plan=$(sed -n 's/^Total time: *\([0-9]*\) ms$/\1/p' "$work/run-$1.log")
  echo "$plan $(((end - start) / 1000000))"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "pair  plan on/off ms  whole on/off ms  plan ratio  whole ratio"
: > "$work/ratios"
for pair in $(seq 1 "$pairs"); do
  # Alternate which goes first, so that neither side always runs on a
  # machine the other has just warmed.
  if ((pair % 2)); then
    read -r plan_on whole_on < <(one_run on)
    read -r plan_off whole_off < <(one_run off)
  else
    read -r plan_off whole_off < <(one_run off)
    read -r plan_on whole_on < <(one_run on)
  fi
  plan_ratio=$(awk -v a="$plan_on" -v b="$plan_off" 'BEGIN { printf "%.3f", a / b }')
  whole_ratio=$(awk -v a="$whole_on" -v b="$whole_off" 'BEGIN { printf "%.3f", a / b }')
  echo "$plan_ratio $whole_ratio" >> "$work/ratios"
  printf "%4d  %6d / %-6d  %7d / %-7d  %10s  %11s\n" "$pair" "$plan_on" "$plan_off" "$whole_on" "$whole_off" \
    "$plan_ratio" "$whole_ratio"
done
echo "median ratio, readings on to off: plan $(cut -d' ' -f1 "$work/ratios" | median)," \
  "whole run $(cut -d' ' -f2 "$work/ratios" | median)"

#!/usr/bin/env bash
# Proves quillotron-fleet on a real Slurm: a cluster of this machine alone,
# with munge and both Slurm daemons started here on a configuration of their
# own in a temporary folder. It submits a clean fleet test of two PoCL
# devices and checks the report, then one with a bit flipped on the second
# device through the fault-injection shim and checks that the report fails
# and that --drain-failed drains the node, then one whose second card counts
# an uncorrectable memory error during its run (the stand-in NVML, the card's
# PCI address through the shim) and that --drain-failed drains the node with
# the card's reason, and that the health check drains it too. Everything it
# started is stopped at the end, whatever happened.
#
#   scripts/fleet-test.sh [CLI [SHIM]]
#
# CLI (or $QUILLOTRON_CLI) defaults to build/release/quillotron-cli, whose
# folder must also hold brcdiff.ogr; SHIM (or $QUILLOTRON_SHIM) to the
# libquillotron-fault-shim.so beside it. Needs root (it re-runs itself with
# sudo), for apt and for Slurm's daemons.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ $(id -u) -ne 0 ]]; then
  exec sudo -E "$0" "$@"
fi

cli=$(realpath "${1:-${QUILLOTRON_CLI:-$root/build/release/quillotron-cli}}")
run_folder=$(dirname "$cli")
shim=$(realpath "${2:-${QUILLOTRON_SHIM:-$run_folder/libquillotron-fault-shim.so}}")
# The build's stand-in for NVIDIA's libnvidia-ml.so.1.
nvml_standin=$run_folder/nvml-standin
fleet=$root/scripts/quillotron-fleet
python=/usr/bin/python3
# The fleet folds what the nodes wrote with this command-line program.
export QUILLOTRON_CLI=$cli

for needed in "$cli" "$shim" "$run_folder/brcdiff.ogr" "$nvml_standin/libnvidia-ml.so.1"; do
  if [[ ! -e $needed ]]; then
    echo "fleet-test: $needed is missing: build the release preset first" >&2
    exit 2
  fi
done

echo "=== quillotron-fleet without Slurm ==="
"$python" -m unittest discover -s "$root/scripts" -p quillotron_fleet_test.py

packages=(slurmctld slurmd slurm-client munge)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d /tmp/quillotron-fleet-test.XXXXXX)
chmod 755 "$work"
daemons=()
jobs_submitted=()

# Stops what this script started, newest first, and removes its folder.
stop_everything() {
  local status=$?
  trap - EXIT INT TERM
  if ((${#jobs_submitted[@]} > 0)); then
    scancel "${jobs_submitted[@]}" 2>/dev/null || true
    for _ in $(seq 1 30); do
      [[ -z $(squeue -h -j "$(IFS=,; echo "${jobs_submitted[*]}")" 2>/dev/null) ]] && break
      sleep 1
    done
  fi
  local i
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    kill "${daemons[i]}" 2>/dev/null || true
    wait "${daemons[i]}" 2>/dev/null || true
  done
  local left
  left=$(pgrep -f -- "$work" || true)
  if [[ -n $left ]]; then
    echo "fleet-test: processes left behind, ending them: $left" >&2
    kill -9 $left 2>/dev/null || true
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap stop_everything EXIT
trap 'exit 130' INT TERM

fail() {
  echo "fleet-test: FAILED: $*" >&2
  for log in "$work"/log/*.log "$work"/{clean,faulty,health}/*.{out,log}; do
    [[ -f $log ]] || continue
    echo "--- $log" >&2
    tail -n 20 "$log" >&2
  done
  exit 1
}

free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

node=$(hostname -s)

# The node's state as sinfo gives it, flags and all: "drained*" is drained
# and not responding, "idle~" idle and powered down.
node_state() {
  sinfo -h -n "$node" -o %T 2>/dev/null || true
}

# Whether a state is drained whatever flags Slurm adds to it: "drained*",
# "drained~" and "draining" (a job still on it) all are.
is_drained() {
  case ${1%%[^a-z]*} in
    drained | draining) return 0 ;;
    *) return 1 ;;
  esac
}

# Resumes the node and waits, at most 30 s, until it is idle and responds
# (no "*"): slurmctld may not have heard from slurmd since the drain, and a
# drain right after the resume would then read "drained*".
resume_node() {
  scontrol update nodename="$node" state=resume
  local state=""
  for _ in $(seq 1 30); do
    state=$(node_state)
    [[ $state == idle ]] && return 0
    sleep 1
  done
  fail "node $node is '$state', not idle and responding, 30 s after its resume"
}

mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/log"
head -c 1024 /dev/urandom > "$work/munge/munge.key"
chmod 600 "$work/munge/munge.key"
memory_mib=$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo)
controller_port=$(free_port)
node_port=$(free_port)
while [[ $node_port == "$controller_port" ]]; do node_port=$(free_port); done

cat > "$work/slurm.conf" <<EOF
ClusterName=quillotrontest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/munge.socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=$memory_mib State=UNKNOWN
PartitionName=fleet Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf

echo "=== a one-node Slurm cluster of $node in $work ==="
munged --foreground --force --socket="$work/munge/munge.socket" --key-file="$work/munge/munge.key" \
  --log-file="$work/log/munged.log" --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munged.seed" \
  2> "$work/log/munged.out" &
daemons+=($!)
for _ in $(seq 1 50); do [[ -S $work/munge/munge.socket ]] && break; sleep 0.1; done
[[ -S $work/munge/munge.socket ]] || fail "munged did not start"
slurmctld -D -f "$SLURM_CONF" > "$work/log/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D -N "$node" -f "$SLURM_CONF" > "$work/log/slurmd.out" 2>&1 &
daemons+=($!)

state=""
for _ in $(seq 1 60); do
  state=$(node_state)
  [[ $state == idle ]] && break
  sleep 1
done
[[ $state == idle ]] || fail "node $node is '$state', not idle, after a minute"

# Waits for a job to end; prints its final state.
wait_for_job() {
  local job=$1 state=""
  for _ in $(seq 1 300); do
    state=$(scontrol show job -o "$job" | sed -n 's/.* JobState=\([A-Z_]*\) .*/\1/p')
    case $state in
      PENDING | CONFIGURING | RUNNING | COMPLETING | "") sleep 1 ;;
      *) echo "$state"; return 0 ;;
    esac
  done
  echo "job $job still '$state' after five minutes" >&2
  return 1
}

# What every node's run does: two of PoCL's processor devices at once, each
# with a small share of memory, and the build tree's kernel program file.
# PoCL alone, so that another OpenCL driver installed here cannot add devices
# to the count the checks expect.
export OCL_ICD_VENDORS=pocl.icd
export POCL_DEVICES="pthread pthread"
export POCL_CACHE_DIR=$run_folder/pocl-cache
run_options=(--all-devices --memory-limit 64)
cd "$run_folder"

echo "=== a clean fleet ==="
clean=$work/clean
job=$(QUILLOTRON_CLI=$cli "$fleet" submit "$clean" --nodes 1 --time 10 -- "${run_options[@]}")
jobs_submitted+=("$job")
final=$(wait_for_job "$job") || fail "job $job did not end"
echo "job $job: $final"
status=0
"$fleet" report "$clean" > "$work/clean-report.txt" || status=$?
cat "$work/clean-report.txt"
((status == 0)) || fail "the clean fleet's report exits with $status"
grep -qx "Verdict: OK: 2 devices on 1 node passed" "$work/clean-report.txt" || fail "the clean verdict"
"$fleet" report --json "$clean" | "$python" -c '
import json, sys
report = json.load(sys.stdin)
rows = [(d["node"], d["device"], d["outcome"], d["badWords"]) for d in report["devices"]]
assert rows == [(sys.argv[1], "1:1", "ok", 0), (sys.argv[1], "1:2", "ok", 0)], rows
assert all(d["gigabytesPerSecond"] > 0 and d["seconds"] > 0 for d in report["devices"]), report
' "$node" || fail "the clean fleet's JSON report"
[[ -s $clean/$node.log ]] || fail "no execution log beside $node.jsonl"

echo "=== a fleet with a bit flipped on the second device ==="
faulty=$work/faulty
# The shim reaches the CLI alone, not srun or the job's shell.
cat > "$work/cli-with-shim" <<EOF
#!/bin/sh
LD_PRELOAD=$shim exec $cli "\$@"
EOF
chmod +x "$work/cli-with-shim"
job=$(QUILLOTRON_CLI=$work/cli-with-shim \
  QUILLOTRON_SHIM_CORRUPT=chunk=1,offset=4660,bit=3,mode=flip,kernel=RandomFill,device=2 \
  "$fleet" submit "$faulty" --nodelist "$node" -- "${run_options[@]}")
jobs_submitted+=("$job")
final=$(wait_for_job "$job") || fail "job $job did not end"
echo "job $job: $final"
status=0
"$fleet" report --drain-failed "$faulty" > "$work/faulty-report.txt" || status=$?
cat "$work/faulty-report.txt"
((status == 1)) || fail "the faulty fleet's report exits with $status, not 1"
grep -q "^Verdict: FAILED: memory fault on $node 1:2; 1 of 2 devices" "$work/faulty-report.txt" ||
  fail "the faulty verdict"
# The flipped byte's address within all tested memory: chunk 0's size on.
address=$("$python" -c '
import json, sys
for line in open(sys.argv[1]):
    event = json.loads(line)
    if event["event"] == "start" and event["device"]["id"] == "1:2":
        print("0x%X" % (event["chunks"][0] + 4660))
' "$faulty/$node.jsonl")
reason="quillotron-cli: memory fault on device 1:2 at $address"
grep -qx "Drained $node: $reason" "$work/faulty-report.txt" || fail "no drain of $node at $address"
node_state=$(node_state)
is_drained "$node_state" || fail "node $node is '$node_state', not drained"
scontrol show node "$node" | grep -q "Reason=$reason" || fail "the drain's reason: $(scontrol show node "$node")"
echo "$node is $node_state: $reason"
resume_node

echo "=== a fleet whose second card counts an uncorrectable error during the run ==="
health=$work/health
pci=0000:65:00.0
# NVML answers call by call: the first reading, at the start, counts none;
# every one after the first pass counts one.
cat > "$work/nvml-script" <<EOF
device $pci
eccMode 1,1
corrected 0
uncorrected 0 1
remappedRows 0,0,0,0
retiredPagesPending 0
temperature 52
EOF
job=$(QUILLOTRON_CLI=$work/cli-with-shim QUILLOTRON_SHIM_IDENTITY=1:2,style=khr,pci=$pci \
  LD_LIBRARY_PATH=$nvml_standin QUILLOTRON_NVML_SCRIPT=$work/nvml-script \
  "$fleet" submit "$health" --nodelist "$node" -- "${run_options[@]}")
jobs_submitted+=("$job")
final=$(wait_for_job "$job") || fail "job $job did not end"
echo "job $job: $final"
status=0
"$fleet" report --drain-failed "$health" > "$work/health-report.txt" || status=$?
cat "$work/health-report.txt"
((status == 1)) || fail "the health fleet's report exits with $status, not 1"
card_reason="the card counted 1 uncorrectable memory error during the run"
grep -qx "Card health on $node 1:2 (PCI $pci): $card_reason" "$work/health-report.txt" ||
  fail "the report does not name the card's reason"
grep -q "^Verdict: FAILED: card health failed on $node 1:2 (PCI $pci); 1 of 2 devices" "$work/health-report.txt" ||
  fail "the verdict does not name the card's own word"
"$python" -c '
import json, sys
events = [json.loads(line) for line in open(sys.argv[1])]
reasons = {event["device"]: event.get("healthReason") for event in events if event["event"] == "end"}
assert reasons == {"1:1": None, "1:2": sys.argv[2]}, reasons
' "$health/$node.jsonl" "$card_reason" || fail "the end events' health reasons"
drain_reason="quillotron-cli: device 1:2 (PCI $pci): $card_reason"
grep -qx "Drained $node: $drain_reason" "$work/health-report.txt" || fail "no drain of $node with the card's reason"
node_state=$(node_state)
is_drained "$node_state" || fail "node $node is '$node_state', not drained"
scontrol show node "$node" | grep -q "Reason=$drain_reason" ||
  fail "the drain's reason: $(scontrol show node "$node")"
echo "$node is $node_state: $drain_reason"
resume_node

echo "=== the health check on a node with a bit flipped ==="
status=0
QUILLOTRON_CLI=$work/cli-with-shim \
  QUILLOTRON_SHIM_CORRUPT=chunk=1,offset=4660,bit=3,mode=flip,kernel=RandomFill,device=2 \
  "$fleet" check --memory-limit 64 -- --all-devices > "$work/check.txt" 2> "$work/check.log" || status=$?
cat "$work/check.txt"
((status == 1)) || fail "the health check exits with $status, not 1"
node_state=$(node_state)
is_drained "$node_state" || fail "the health check left $node '$node_state', not drained"
scontrol show node "$node" | grep -q "Reason=$reason" || fail "the health check's reason: $(scontrol show node "$node")"
echo "$node is $node_state: $reason"

echo "fleet-test: OK"

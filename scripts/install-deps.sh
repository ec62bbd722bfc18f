#!/usr/bin/env bash
# Installs, from Debian's packages, whatever is missing of what building and
# running the command-line program needs; with --tests, also every tool the
# tests use. Safe to run again: it asks apt for nothing when all is there.
#
#   scripts/install-deps.sh [--tests]
set -euo pipefail

# The compiler, CMake, the libraries of the command line (libcrypto for the
# kernel program file's digest), OpenCL's loader and headers, and PoCL, so
# that a machine without a GPU has a device too.
packages=(
  g++ cmake ninja-build
  nlohmann-json3-dev libcli11-dev libssl-dev
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd
)
# The desktop program (Qt), the test frameworks, a second OpenCL
# implementation, the kernel checkers, the benchmark's reference, the
# package tools, Prometheus's node_exporter and promtool for the metrics, a
# browser that renders the report's page, and venvs for the Python tools
# that the tests take from PyPI (kubernetes-validate).
test_packages=(
  qt6-base-dev
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev
  mesa-opencl-icd clinfo oclgrind clpeak
  dpkg-dev file lintian
  prometheus-node-exporter prometheus
  chromium
  python3-venv
)

case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 64 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -q
  # Debian starts a package's services as it installs it (node_exporter,
  # Prometheus); the tests start their own and stop them, so none is started
  # here: a policy-rc.d that refuses every start, for this install only,
  # unless the machine has one of its own.
  policy=/usr/sbin/policy-rc.d
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    trap '$sudo rm -f "$policy"' EXIT
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

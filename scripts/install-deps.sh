#!/usr/bin/env bash
# Installs, from Debian's packages, whatever of the build and test tools is
# missing. Safe to run again: it asks apt for nothing when all is there.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build
  googletest libgtest-dev libgmock-dev nlohmann-json3-dev libcli11-dev
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd mesa-opencl-icd clinfo oclgrind clpeak
  qt6-base-dev
  dpkg-dev file lintian
)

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
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

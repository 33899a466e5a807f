#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building, testing and running the tweaker need, where it is missing.
# Debian 12; uses sudo when not run as root.
set -euo pipefail

# Further packages may be named on the command line, as the benchmarks do.
packages=(cmake make g++ qt6-base-dev qt6-base-dev-tools fonts-liberation2 "$@")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup.sh: these packages are missing: ${missing[*]}" >&2
    echo "setup.sh: installing them needs root: run this as root, or install sudo first." >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

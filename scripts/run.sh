#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tweaker.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target trevona-tweaker
exec build/window/trevona-tweaker

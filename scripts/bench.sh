#!/usr/bin/env bash
# Builds the benchmark for release and runs it on files of 1,000 to 1,000,000 settings.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTWEAKER_BUILD_TESTS=OFF \
  -DTWEAKER_BUILD_WINDOW=OFF
cmake --build build-release -j"$(nproc)" --target bench_settings
exec build-release/bench/bench_settings "$@"

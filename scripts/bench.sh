#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmark for release and runs it: on files of 1,000 to 1,000,000 settings of both
# shapes without arguments; see bench/bench_settings.cpp for --hostile, --compare,
# --compare-reads and --compare-export. It installs what those need: hyperfine, xmlstarlet, GNU
# time, and the libraries of the pugixml and expat yardsticks.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh hyperfine xmlstarlet libpugixml-dev libexpat1-dev time
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTWEAKER_BUILD_TESTS=OFF \
  -DTWEAKER_BUILD_WINDOW=OFF
targets=(--target bench_settings --target trevona-settings)
if [ -f /usr/include/pugixml.hpp ]; then
  targets+=(--target pugixml_edit --target pugixml_read)
fi
if [ -f /usr/include/expat.h ]; then
  targets+=(--target expat_edit)
fi
cmake --build build-release -j"$(nproc)" "${targets[@]}"
exec build-release/bench/bench_settings "$@"

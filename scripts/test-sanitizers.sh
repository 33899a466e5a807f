#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The store's, the save's and the command's suites built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, any report failing the run. The window is left out: Qt's own
# libraries are not built so, and the suites that reach the file already run here.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh clang strace

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build-sanitizers -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTWEAKER_BUILD_WINDOW=OFF -DTWEAKER_BUILD_BENCH=OFF -DTWEAKER_TEST_TIME_FACTOR=3 \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
cmake --build build-sanitizers -j"$(nproc)"
cd build-sanitizers
# Qt keeps some of its memory until the process ends, which is no leak of ours; a test that
# runs a save out of memory needs the allocator to fail as the system's does.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1
ctest --output-on-failure -E 'format|ansible|completion'

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs every test (the window's on Qt's offscreen platform).
set -euo pipefail
cd "$(dirname "$0")/.."

# strace plays failing system calls in the command's tests; bash-completion runs its completion;
# clang-format checks the layout of the code; ansible-core runs the Ansible module, and
# ansible-test's sanity tests check it with voluptuous, pycodestyle and yamllint.
bash scripts/setup.sh strace bash-completion clang-format ansible-core python3-voluptuous \
  pycodestyle yamllint

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
cd build
# The quick suites first, which answer in seconds, then the slow ones (tests/CMakeLists.txt).
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -L quick
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -LE quick

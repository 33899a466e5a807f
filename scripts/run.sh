#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tweaker.
set -euo pipefail
cd "$(dirname "$0")/.."

# A window needs a display; say so at once rather than after the build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): start it in a graphical session." >&2
  exit 1
fi

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target trevona-tweaker
exec build/window/trevona-tweaker

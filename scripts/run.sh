#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and starts the tweaker.
set -euo pipefail
cd "$(dirname "$0")/.."

# A window needs a display; say so at once rather than after the build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): start it in a graphical session." >&2
  exit 1
fi

# A display that is named but does not answer (a stale DISPLAY over ssh, a stopped X server)
# makes Qt abort after the whole build: look for the server's socket first.
display_answers() {
  if [ -n "${QT_QPA_PLATFORM:-}" ]; then
    return 0
  fi
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local socket="$WAYLAND_DISPLAY"
    [[ "$socket" == /* ]] || socket="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$socket"
    [ -S "$socket" ] && return 0
  fi
  if [ -n "${DISPLAY:-}" ]; then
    if command -v xdpyinfo >/dev/null 2>&1; then
      xdpyinfo >/dev/null 2>&1 && return 0
      return 1
    fi
    case "$DISPLAY" in
      :*|unix:*)
        local number="${DISPLAY#*:}"
        number="${number%%.*}"
        [ -S "/tmp/.X11-unix/X$number" ] && return 0
        ;;
      *) return 0 ;; # a display over the network: only connecting tells
    esac
  fi
  return 1
}
if ! display_answers; then
  echo "run.sh: the display (DISPLAY=${DISPLAY:-} WAYLAND_DISPLAY=${WAYLAND_DISPLAY:-}) does not answer: start it in a working graphical session." >&2
  exit 1
fi

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target trevona-tweaker

# Without a session (root in a plain shell, or over sudo) there is no runtime folder: Qt would
# make one and warn. A private one of our own is made instead, as Qt would.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime="/tmp/runtime-$(id -u)"
  mkdir -p -m 0700 "$runtime" 2>/dev/null || true
  if [ -d "$runtime" ] && [ ! -L "$runtime" ] && [ "$(stat -c %u:%a "$runtime")" = "$(id -u):700" ]; then
    export XDG_RUNTIME_DIR="$runtime"
  fi
fi
exec build/window/trevona-tweaker

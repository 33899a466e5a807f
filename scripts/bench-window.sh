#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the window's benchmark for release and runs it on a display of its own (Xvfb), every
# measured program pinned to CPU 1 and the display to CPU 0:
#   - start: the tweaker on examples/Zemplar5.xml against a bare Qt window of its size holding
#     the same ten controls, until the window is mapped and until it is first drawn; ROUNDS
#     rounds, interleaved, medians;
#   - a million settings: opening the file, choosing a family of 300,000 names, opening its list,
#     typing the whole name of a family that passes over that one.
# The tweaker reads /var/lib/Zemplar5/Zemplar5.xml; for the start a folder holding the example
# is mounted over /var/lib in a private mount namespace (unshare -m), so this needs root. The
# real folder is never read or written.
#
#   scripts/bench-window.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-21}

bash scripts/setup.sh xvfb libx11-dev libxdamage-dev
cmake -S . -B build-release-window -DCMAKE_BUILD_TYPE=Release -DTWEAKER_BUILD_TESTS=OFF \
  -DTWEAKER_BUILD_COMMAND=OFF >/dev/null
cmake --build build-release-window -j"$(nproc)" --target trevona-tweaker --target bare_window \
  --target window_start --target bench_window --target bench_settings >/dev/null
bin=$PWD/build-release-window

work=$(mktemp -d)
display=:$((90 + RANDOM % 9))
taskset -c 0 Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display XDG_RUNTIME_DIR=$work
sleep 1

mkdir -p "$work/lib/Zemplar5"
cp examples/Zemplar5.xml "$work/lib/Zemplar5/"
start() { # PROGRAM: prints "mapped drawn" in ms
  unshare -m sh -c 'mount --bind "$1" /var/lib && exec taskset -c 1 "$2" "$3"' sh "$work/lib" \
    "$bin/bench/window_start" "$1" 2>/dev/null
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
for ((r = 0; r < rounds; r++)); do
  echo "bare $(start "$bin/bench/bare_window")"
  echo "tweaker $(start "$bin/window/trevona-tweaker")"
done >"$work/start.txt"
echo "Start, medians of $rounds rounds (ms):"
for column in 2 3; do
  bare=$(awk -v c=$column '$1 == "bare" { print $c }' "$work/start.txt" | median)
  tweaker=$(awk -v c=$column '$1 == "tweaker" { print $c }' "$work/start.txt" | median)
  label=$([ $column = 2 ] && echo mapped || echo drawn)
  awk -v l="$label" -v e="$bare" -v t="$tweaker" \
    'BEGIN { printf "  %-7s bare window %6.1f   tweaker %6.1f   %.2fx\n", l, e, t, t / e }'
done

# The start on a million settings in each form people write (unique names): wall time until the
# window is drawn (it shows while the file is read), until it is usable (the file read, the
# lists filled), and the CPU time and peak memory it took to be usable.
echo "Start on a million settings, medians of 3 rounds:"
for form in saved other commented; do
  mkdir -p "$work/large/Zemplar5"
  "$bin/bench/bench_settings" --generate 1000000 "$work/large/Zemplar5/Zemplar5.xml" "$form"
  size=$(stat -c %s "$work/large/Zemplar5/Zemplar5.xml")
  for ((r = 0; r < 3; r++)); do
    unshare -m sh -c 'mount --bind "$1" /var/lib && shift && exec taskset -c 1 "$@"' sh \
      "$work/large" "$bin/bench/window_start" --until "Settings loaded" \
      "$bin/window/trevona-tweaker" 2>/dev/null
  done >"$work/large.txt"
  drawn=$(awk '{ print $2 }' "$work/large.txt" | median)
  usable=$(awk '{ print $3 }' "$work/large.txt" | median)
  cpu=$(awk '{ print $4 }' "$work/large.txt" | median)
  peak=$(awk '{ print $5 }' "$work/large.txt" | median)
  awk -v f="$form" -v d="$drawn" -v u="$usable" -v c="$cpu" -v p="$peak" -v s="$size" 'BEGIN {
    printf "  %-10s drawn after %6.1f ms, usable after %7.1f ms with %7.1f ms of CPU, " \
      "peak %6.1f MiB = %.2fx the file\n", f, d, u, c, p / 1024, p * 1024 / s }'
done
rm -rf "$work/large"

echo "A million settings, one family of 300,000 names:"
"$bin/bench/bench_settings" --generate-window "$work/million.xml"
taskset -c 1 "$bin/bench/bench_window" "$work/million.xml" | sed 's/^/  /'

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a blind user hears: starts the tweaker on the example file on a display of its own (Xvfb
# and a window manager) with Orca listening, works it from the keyboard with xdotool as a screen
# reader user does (Down in the family list, Tab, Down in the name list, Ctrl+F, a search, Down,
# Enter, Ctrl+S, Shift+Tab, Tab, Ctrl+S while another save holds the file, an edit and Ctrl+S
# after another program changed the file), after a large file's load, and checks what Orca said
# (scripts/orca-speech.sh). Needs root: the files are mounted over /var/lib in a private mount
# namespace, where the tweaker looks for its file; the real folder is never read.
#
#   scripts/test-orca.sh [TWEAKER]     (default: build/window/trevona-tweaker)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tweaker=${1:-$root/build/window/trevona-tweaker}

bash scripts/setup.sh orca at-spi2-core dbus-x11 xdotool xvfb openbox speech-dispatcher
if [ ! -x "$tweaker" ]; then
  cmake -S . -B build >/dev/null
  cmake --build build -j"$(nproc)" --target trevona-tweaker
fi
work=$(mktemp -d)
# The X server picks a free display and writes its number once it accepts clients.
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.log")
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
if ! read -r -t 30 -u 3 number; then
  echo "orca: the X server did not start: FAILED"
  cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=:$number
openbox >/dev/null 2>&1 &
sleep 1

mkdir -p "$work/lib/Zemplar5" "$work/large/Zemplar5"
cp examples/Zemplar5.xml "$work/lib/Zemplar5/"
# A file large enough to be read while the window shows (4 MiB or more): the end of its load is
# told with the count. (Its quarters pass before Orca has read the window, so they go unheard.)
python3 - "$work/large/Zemplar5/Zemplar5.xml" <<'LARGE'
import sys
with open(sys.argv[1], "w") as out:
    out.write("<root>")
    for family in range(1000):
        out.write("<F%d>" % family + "".join("<S%d>value %d.%d</S%d>" % (n, family, n, n) for n in range(300)) + "</F%d>" % family)
    out.write("</root>")
LARGE
cat >"$work/drive.sh" <<DRIVE
unshare -m sh -c 'mount --bind "$work/large" /var/lib && exec "$tweaker"' >"$work/large.log" 2>&1 &
sleep 10
kill %1
wait
unshare -m sh -c 'mount --bind "$work/lib" /var/lib && exec "$tweaker"' >"$work/tweaker.log" 2>&1 &
# Orca reads the window first; a key before it is done would wait on it.
sleep 8
key() { xdotool key "\$@"; sleep 2.5; }
key Down
key Tab
key Down
key ctrl+f
# A pause after the first letter, as a user waits to hear the count; the rest typed at speed,
# where Orca reads the last count (it drops a notification that a newer one replaced).
key p
xdotool type --delay 250 roxy
sleep 2.5
key Down
key Return
key ctrl+s
key shift+Tab
key Tab
# Another save holds the file for a moment: Save waits in a box that is up for half a second,
# and read at once, its text and its Cancel button.
flock "$work/lib/Zemplar5/.Zemplar5.xml.trevona-lock" sleep 1 &
sleep 0.2
key ctrl+s
sleep 1
# Another program changes a setting after an edit here: the save tells what it changed.
key ctrl+a
xdotool type 9090
sed 's|<RefreshRate>60<|<RefreshRate>75<|' "$work/lib/Zemplar5/Zemplar5.xml" >"$work/lib/Zemplar5/new.xml"
mv "$work/lib/Zemplar5/new.xml" "$work/lib/Zemplar5/Zemplar5.xml"
key ctrl+s
kill %2
DRIVE
# Kept for a look afterwards: what Orca said, and its whole debug log beside it.
log=$root/build/orca-speech.log
mkdir -p "$root/build"
bash scripts/orca-speech.sh "$log" bash "$work/drive.sh" 2>/dev/null || true
# Without speech-dispatcher Orca may still log some of what it would say, and fall behind.
if grep -aq "Speech Dispatcher service failed to connect" "$log.debug"; then
  echo "orca: speech-dispatcher started: FAILED"
  grep -a -m1 "stating this reason: b'" "$log.debug" | sed 's/\\n/\n  /g'
  exit 1
fi

status=0
said() {
  if grep -qF -- "$2" "$log"; then
    echo "orca: $1: ok"
  else
    echo "orca: $1: FAILED (no \"$2\")"
    status=1
  fi
}
said "the window's title at start" "Trevona Settings Tweaker"
said "Down in the closed family list: the family" "notification Display."
said "Down in the closed name list: the name" "notification Resolution."
said "Ctrl+F: the search panel" "Find panel."
said "Ctrl+F: the search box" "Find a setting text."
said "each search: its count" "notification 9 settings found."
said "each search: its count" "notification 3 settings found."
said "Down: the line under the cursor" "notification Network › ProxyPort = 8080, 2 of 3."
said "Enter: the setting picked, with its value" "notification Network › ProxyPort = 8080."
said "Ctrl+S: the save" "notification Settings saved."
said "Shift+Tab to the name list after the pick: the name chosen" "ProxyPort. Pick a setting"
said "Tab into the value box: the value, whole and selected" "'8080 selected.'"
said "Save waiting for another save: the box" "Trevona Tweaker dialog Waiting for another save of this file to finish..."
said "Save waiting for another save: its button" "Cancel push button."
said "a save over another program's change: what it changed" "The file was changed by another program: 1 setting changed"
said "a large file: its end, with the count" "notification Settings loaded, 300,000 settings."
if [ $status -ne 0 ]; then
  echo "What Orca said ($log, with its debug log beside it):"
  sed 's/^/  /' "$log"
fi
exit $status

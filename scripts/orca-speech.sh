#!/bin/bash
# SPDX-License-Identifier: MIT
# orca-speech.sh LOG COMMAND [ARGS...]: runs COMMAND on the current $DISPLAY (Xvfb with a window
# manager) while Orca, Debian 12's screen reader, listens, and writes what Orca said to LOG, one
# utterance a line, taken from Orca's debug log; LOG.debug keeps the whole debug log. Orca runs
# with a private home, and speech-dispatcher with its dummy output module: with no audio device,
# its default module blocks Orca after the first utterance, and every key after that times out.
# The dummy module too needs an audio output that opens: libao's null driver, which a minimal
# Debian 12 has (the audio plugins come with speech-dispatcher; "null" is no plugin there).
# Exit status: COMMAND's.
set -u
log=$1
shift
[ -n "${DISPLAY:-}" ] || {
  echo "orca-speech.sh: no DISPLAY" >&2
  exit 2
}
work=$(mktemp -d /tmp/orca-speech.XXXXXX)
export HOME=$work XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/config
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
mkdir -p "$work/config/speech-dispatcher"
cat >"$work/config/speech-dispatcher/speechd.conf" <<'CONF'
AudioOutputMethod "libao"
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
CONF
echo default_driver=null >"$work/.libao"
exec dbus-run-session -- bash -c '
  work=$1 log=$2
  shift 2
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  bus=$!
  sleep 1
  orca --replace --user-prefs "$work/prefs" --debug-file "$work/orca.debug" >"$work/orca.out" 2>&1 &
  orca=$!
  for i in $(seq 1 50); do
    grep -q "SCRIPT MANAGER: Activated\|Event manager" "$work/orca.debug" 2>/dev/null && break
    sleep 0.2
  done
  sleep 2
  "$@"
  rc=$?
  sleep 2
  kill $orca $bus 2>/dev/null
  for i in $(seq 1 15); do
    kill -0 $orca 2>/dev/null || break
    sleep 0.2
  done
  kill -9 $orca 2>/dev/null
  grep -a "SPEECH OUTPUT" "$work/orca.debug" |
    sed -E "s/^.*SPEECH OUTPUT: //; s/[{]'"'"'established'"'"'.*$//" >"$log"
  cp "$work/orca.debug" "$log.debug" 2>/dev/null
  rm -rf "$work"
  exit $rc' _ "$work" "$log" "$@"

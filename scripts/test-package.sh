#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package the Debian way (dpkg-buildpackage, from debian/), checks it with
# lintian and appstreamcli, and looks at what it installs. The package and its debug symbols go
# to build-deb/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh debhelper dpkg-dev fakeroot lintian appstream desktop-file-utils \
  man-db

# dpkg-buildpackage writes beside the source folder: it builds a copy without the build trees.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/trevona-tweaker"
tar --exclude='./build*' --exclude='./.git' -cf - . | tar -xf - -C "$work/trevona-tweaker"
(cd "$work/trevona-tweaker" && dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || {
  tail -40 "$work/build.log"
  exit 1
}
rm -rf build-deb
mkdir build-deb
cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo build-deb/

status=0
check() {
  if eval "$2"; then echo "package: $1: ok"; else echo "package: $1: FAILED"; status=1; fi
}
deb=$(ls build-deb/trevona-tweaker_*_*.deb)
lintian_out=$(lintian --fail-on error,warning build-deb/*.changes 2>&1) && lintian_ok=1 || lintian_ok=0
check "lintian finds no error or warning" '[ "$lintian_ok" = 1 ]'
[ -n "$lintian_out" ] && echo "$lintian_out"
check "the AppStream data validates" 'appstreamcli validate --pedantic --no-net window/invalid.trevona.tweaker.metainfo.xml >/dev/null'
check "the desktop entry validates" 'desktop-file-validate window/trevona-tweaker.desktop'
contents=$(dpkg-deb -c "$deb")
for path in usr/bin/trevona-tweaker usr/bin/trevona-settings \
  usr/share/man/man1/trevona-settings.1.gz usr/share/man/man1/trevona-tweaker.1.gz \
  usr/share/applications/trevona-tweaker.desktop usr/share/metainfo/invalid.trevona.tweaker.metainfo.xml \
  usr/share/bash-completion/completions/trevona-settings \
  usr/share/icons/hicolor/256x256/apps/trevona-tweaker.png usr/share/doc/trevona-tweaker/copyright; do
  check "it installs /$path" 'grep -q " ./$path\$" <<<"$contents"'
done
check "its programs are stripped, their symbols in a -dbgsym package" '[ -n "$(ls build-deb/trevona-tweaker-dbgsym_*.deb 2>/dev/null)" ]'
check "it depends on Qt's libraries" 'dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6'
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package the Debian way (dpkg-buildpackage, from debian/, its build running
# the suites that need neither root nor other users), checks it with lintian and appstreamcli,
# looks at what it installs, and packs the same build again in another folder to see the same
# bytes; then installs it as a newcomer would, in a minimal Debian 12 made with debootstrap
# from the archive this machine uses, runs its autopkgtest there, looks up its Ansible module,
# lets Orca read its window (scripts/test-orca.sh, with what setup.sh installs there) and
# purges it. The package and its debug symbols go to build-deb/.
#
# The minimal Debian is made once and kept in $TREVONA_TEST_ROOT_CACHE (by default
# /var/cache/trevona-tweaker-test); each run works on a throwaway layer over it, so that it stays
# as debootstrap made it. This half needs root (debootstrap, chroot, mounts).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh debhelper dpkg-dev fakeroot lintian appstream desktop-file-utils \
  man-db debootstrap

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
if [[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]]; then
  check "its build, told nocheck, built and ran no suite" \
    '! grep -q "tests passed" "$work/build.log" && ! grep -q tst_settingsstore "$work/build.log"'
else
  check "its build ran the suites" \
    'grep -Eq "^100% tests passed, 0 tests failed out of [1-9]" "$work/build.log"'
fi

# The same build packed again in another folder (its build stamp kept, so nothing is built
# again; what the first pass packed removed): a time, a path or an order of the run that
# reached the packages would make them differ.
mkdir "$work/again"
cp -a "$work/trevona-tweaker" "$work/again/"
(cd "$work/again/trevona-tweaker" &&
  rm -rf debian/trevona-tweaker debian/.debhelper debian/files debian/*.substvars &&
  dpkg-buildpackage -us -uc -b -nc >"$work/again.log" 2>&1) || {
  tail -40 "$work/again.log"
  exit 1
}
check "a second packaging pass in another folder gives the same packages" \
  '(for d in "$work"/*.deb; do cmp "$d" "$work/again/${d##*/}" || exit 1; done)'

lintian_out=$(lintian --pedantic -I --fail-on error,warning,info,pedantic build-deb/*.changes 2>&1) &&
  lintian_ok=1 || lintian_ok=0
check "lintian finds no tag, pedantic ones included" '[ "$lintian_ok" = 1 ]'
[ -n "$lintian_out" ] && echo "$lintian_out"
check "the AppStream data validates" 'appstreamcli validate --pedantic --no-net window/invalid.trevona.tweaker.metainfo.xml >/dev/null'
check "the desktop entry validates" 'desktop-file-validate window/trevona-tweaker.desktop'
contents=$(dpkg-deb -c "$deb")
for path in usr/bin/trevona-tweaker usr/bin/trevona-settings \
  usr/share/man/man1/trevona-settings.1.gz usr/share/man/man1/trevona-tweaker.1.gz \
  usr/share/applications/trevona-tweaker.desktop usr/share/metainfo/invalid.trevona.tweaker.metainfo.xml \
  usr/share/bash-completion/completions/trevona-settings \
  usr/share/icons/hicolor/256x256/apps/trevona-tweaker.png usr/share/doc/trevona-tweaker/copyright \
  usr/share/ansible/collections/ansible_collections/trevona/tweaker/plugins/modules/trevona_setting.py \
  usr/share/ansible/collections/ansible_collections/trevona/tweaker/meta/runtime.yml \
  usr/share/ansible/collections/ansible_collections/trevona/tweaker/galaxy.yml; do
  check "it installs /$path" 'grep -q " ./$path\$" <<<"$contents"'
done
# Compressed or not, as debhelper decides by size.
for path in usr/share/doc/trevona-tweaker/README.md usr/share/doc/trevona-tweaker/examples/Zemplar5.xml; do
  check "it installs /$path" 'grep -Eq " ./$path(\.gz)?\$" <<<"$contents"'
done
check "its programs are stripped, their symbols in a -dbgsym package" '[ -n "$(ls build-deb/trevona-tweaker-dbgsym_*.deb 2>/dev/null)" ]'
check "it depends on Qt's libraries" 'dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6'
cmake_version=$(sed -n 's/^project(.* VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
check "debian/changelog and CMakeLists.txt name one version ($cmake_version)" \
  '[ -n "$cmake_version" ] && [ "$(dpkg-parsechangelog -S Version)" = "$cmake_version" ]'

if [ "$(id -u)" -ne 0 ]; then
  echo "package: clean Debian 12: skipped: debootstrap, chroot and mounts need root"
  exit $status
fi

# A clean Debian 12 from the archive apt uses here.
mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
  head -1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' \
  /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
cache=${TREVONA_TEST_ROOT_CACHE:-/var/cache/trevona-tweaker-test}
clean=$cache/bookworm
if [ ! -x "$clean/usr/bin/apt-get" ]; then
  echo "package: making a minimal Debian 12 in $clean from $mirror (once)"
  rm -rf "$clean"
  mkdir -p "$cache"
  debootstrap --variant=minbase bookworm "$clean.new" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -20 "$work/debootstrap.log"
    exit 1
  }
  mv "$clean.new" "$clean"
fi
mkdir -p "$cache/archives/partial"

# The run: a layer over the clean root, in a mount namespace of its own, so that nothing of it
# outlives the run.
mkdir -p "$work/upper" "$work/layer" "$work/merged"
cp "$deb" "$work/upper.deb"
cat >"$work/inside.sh" <<'INSIDE'
set -u
deb=$1
status=0
check() {
  if eval "$2"; then echo "package: clean Debian 12: $1: ok"; else echo "package: clean Debian 12: $1: FAILED"; status=1; fi
}
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
apt-get update -qq >/tmp/apt.log 2>&1
check "apt-get install ./the-package.deb pulls what it needs" \
  'apt-get install -y -qq "$deb" >>/tmp/apt.log 2>&1 || { tail -20 /tmp/apt.log; false; }'
# Its autopkgtest, on the package as installed here (debian/tests/ is in /tmp/source).
check "its autopkgtest passes" \
  'apt-get install -y -qq --no-install-recommends autopkgtest >>/tmp/apt.log 2>&1 &&
   autopkgtest "$deb" /tmp/source/ -- null >/tmp/autopkgtest.log 2>&1 ||
   { tail -30 /tmp/autopkgtest.log; false; }'
check "ansible-doc finds the module where the package put it" \
  'apt-get install -y -qq --no-install-recommends ansible-core >>/tmp/apt.log 2>&1 &&
   ansible-doc trevona.tweaker.trevona_setting 2>&1 | grep -q "Sets settings to values"'
# What Orca says of the installed window, with what scripts/setup.sh installs here.
check "Orca reads the window" \
  '(cd /tmp/source && bash scripts/test-orca.sh /usr/bin/trevona-tweaker >/tmp/orca.log 2>&1) ||
   { grep -v "^Setting up\|^Unpacking\|^Selecting\|^Preparing\|^Processing" /tmp/orca.log | tail -30; false; }'
dpkg -L trevona-tweaker >/tmp/files
apt-get purge -y -qq trevona-tweaker >>/tmp/apt.log 2>&1
check "a purge leaves nothing of it" \
  '! dpkg -s trevona-tweaker >/dev/null 2>&1 &&
   ! while read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "left: $f"; done </tmp/files | grep .'
exit $status
INSIDE
unshare -m bash -c '
  set -e
  clean=$1 work=$2 archives=$3
  mount -t overlay overlay -o lowerdir="$clean",upperdir="$work/upper",workdir="$work/layer" \
    "$work/merged"
  mount -t proc proc "$work/merged/proc"
  mount --rbind /dev "$work/merged/dev"
  mount --bind "$archives" "$work/merged/var/cache/apt/archives"
  cp /etc/resolv.conf "$work/merged/etc/resolv.conf"
  cp "$work/upper.deb" "$work/merged/tmp/trevona-tweaker.deb"
  mkdir "$work/merged/tmp/source"
  cp -r debian scripts examples "$work/merged/tmp/source/"
  chroot "$work/merged" bash -s /tmp/trevona-tweaker.deb <"$work/inside.sh"
' _ "$clean" "$work" "$cache/archives" || status=1
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The collection's tarball as ansible-galaxy builds it, left in OUTPUT_FOLDER; installed from
# there into a folder of its own, ansible-doc finds the module.
# Usage: ansible-collection.sh COLLECTION_FOLDER OUTPUT_FOLDER
set -euo pipefail
collection=$1 output=$2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
export HOME=$folder ANSIBLE_NOCOLOR=1
version=$(sed -n 's/^version: *//p' "$collection/galaxy.yml")
tarball=$output/trevona-tweaker-$version.tar.gz
rm -f "$tarball"
ansible-galaxy collection build --force --output-path "$output" "$collection"
ansible-galaxy collection install -p "$folder/collections" "$tarball"
failures=0
check() {
    if eval "$2"; then echo "collection: $1: ok"; else echo "collection: $1: FAILED"; failures=$((failures + 1)); fi
}
listing=$(tar -tzf "$tarball")
check "the tarball holds the module and its metadata" \
  'grep -qx plugins/modules/trevona_setting.py <<<"$listing" && grep -qx meta/runtime.yml <<<"$listing"'
check "ansible-doc finds the module installed from the tarball" \
  'ANSIBLE_COLLECTIONS_PATH=$folder/collections ansible-doc trevona.tweaker.trevona_setting |
   grep -q "Sets settings to values"'
echo "collection: $failures failed"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Ansible module as a playbook's user meets it, on a file in a temporary folder, through
# ansible (connection local): a change reported once, then ok with the file untouched; check
# mode with a diff that writes nothing; absent twice; a file it cannot read.
# Usage: ansible.sh PROGRAM COLLECTIONS_FOLDER
set -uo pipefail
program=$1
export ANSIBLE_COLLECTIONS_PATH=$2 ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=false \
  ANSIBLE_INVENTORY_UNPARSED_WARNING=false ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
export HOME=$folder # ansible keeps its own files there
file=$folder/Zemplar5.xml
printf '<root><Network><ProxyHost>old</ProxyHost></Network></root>' >"$file"

failures=0
check() {
    if eval "$2"; then :; else
        echo "FAIL: $1"
        echo "$output" | head -20
        failures=$((failures + 1))
    fi
}
setting() {
    output=$(ansible localhost -c local "$@" -m trevona.tweaker.trevona_setting 2>&1)
}
args="path=$file executable=$program"
stamp() { stat -c '%i %Y.%y %Z' "$file"; }

setting -a "$args family=Network name=ProxyHost value=proxy.example"
check "the first run changes the file" '[[ $output == *"CHANGED"* ]] && grep -q "<ProxyHost>proxy.example</ProxyHost>" "$file"'
before=$(stamp)
setting -a "$args family=Network name=ProxyHost value=proxy.example"
check "the second run is ok and leaves the file untouched" '[[ $output == *"SUCCESS"* && $output != *"CHANGED"* ]] && [ "$(stamp)" = "$before" ]'
setting --check --diff -a "$args family=Network name=ProxyHost value=other"
check "check mode shows the diff and writes nothing" '[[ $output == *"-Network.ProxyHost=proxy.example"* && $output == *"+Network.ProxyHost=other"* && $output == *"CHANGED"* ]] && [ "$(stamp)" = "$before" ]'
setting -a "$args family=Network name=ProxyHost state=absent"
check "absent removes the setting" '[[ $output == *"CHANGED"* ]] && ! grep -q ProxyHost "$file"'
setting -a "$args family=Network name=ProxyHost state=absent"
check "absent again is ok" '[[ $output == *"SUCCESS"* && $output != *"CHANGED"* ]]'
# Names reach the tool as they stand; check mode fails where the real run fails.
before=$(stamp)
setting --check -a "$args family=Network name=x\${HOME} value=1"
check "check mode fails as the real run, on the name as given" '[[ $output == *FAILED* && $output == *"name \\\"x\${HOME}\\\" in family"* ]] && [ "$(stamp)" = "$before" ]'
printf '<root><Network>' >"$file"
setting -a "$args family=Network name=ProxyHost value=x"
check "a file it cannot read fails with the tool's message and its kind" '[[ $output == *"FAILED"* && $output == *"could not be read"* && $output == *"\"error\": \"unreadable\""* ]]'
output=$(ansible-doc trevona.tweaker.trevona_setting 2>&1)
check "ansible-doc documents the module" '[[ $output == *"Sets a setting to a value"* ]]'

echo "ansible: $failures failed"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Ansible module as a playbook's user meets it, on a file in a temporary folder, through
# ansible (connection local): a change reported once, then ok with the file untouched; check
# mode with a diff that writes nothing; absent twice; many settings in one run of the tool; a
# backup kept only when the file changed; create=false; failures with the tool's error kind.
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
# The tool, through a wrapper that notes each run's command, to count runs.
runs=$folder/runs
printf '#!/bin/sh\necho "$3" >>"%s"\nexec "%s" "$@"\n' "$runs" "$program" >"$folder/counted"
chmod +x "$folder/counted"
counted="path=$file executable=$folder/counted"
mapping() {
    : >"$runs"
    output=$(ansible localhost -c local "$@" -m trevona.tweaker.trevona_setting 2>&1)
}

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

# Many settings: one run of the tool, one diff with every change.
printf '<root><Network><ProxyHost>old</ProxyHost></Network></root>' >"$file"
many='{"Network": {"ProxyHost": "proxy.example", "ProxyPort": 3128}, "Display": {"Theme": "dark"}}'
before=$(stamp)
mapping --check --diff -a "{\"path\": \"$file\", \"executable\": \"$folder/counted\", \"settings\": $many}"
check "a mapping in check mode shows every change in one diff and writes nothing" '[[ $output == *CHANGED* && $output == *"-<root><Network><ProxyHost>old"* && $output == *"+  <ProxyHost>proxy.example</ProxyHost>"* && $output == *"<ProxyPort>3128</ProxyPort>"* && $output == *"<Theme>dark</Theme>"* ]] && [ "$(stamp)" = "$before" ] && [ "$(cat "$runs")" = import ]'
mapping -a "{\"path\": \"$file\", \"executable\": \"$folder/counted\", \"settings\": $many}"
check "a mapping sets every setting in one run of the tool" '[[ $output == *CHANGED* && $output == *"\"ProxyPort\": \"3128\""* ]] && [ "$(cat "$runs")" = import ] && [ "$("$program" --file "$file" list)" = "$(printf "Network.ProxyHost=proxy.example\nNetwork.ProxyPort=3128\nDisplay.Theme=dark")" ]'
before=$(stamp)
mapping -a "{\"path\": \"$file\", \"executable\": \"$folder/counted\", \"settings\": $many}"
check "the same mapping again is ok and leaves the file untouched" '[[ $output == *SUCCESS* && $output != *CHANGED* ]] && [ "$(stamp)" = "$before" ]'
mapping -a "{\"path\": \"$file\", \"executable\": \"$folder/counted\", \"state\": \"absent\", \"settings\": {\"Network\": {\"ProxyPort\": null, \"Gone\": null}, \"Display\": {\"Theme\": null}}}"
check "absent with a mapping removes its settings in one run" '[[ $output == *CHANGED* ]] && [ "$(cat "$runs")" = unset ] && [ "$("$program" --file "$file" list)" = "Network.ProxyHost=proxy.example" ]'
mapping -a "{\"path\": \"$file\", \"executable\": \"$folder/counted\", \"settings\": {\"Network\": {\"Bad name\": \"1\", \"ProxyHost\": \"x\"}}}"
check "a mapping with a name the tool refuses fails with its kind and writes nothing" '[[ $output == *FAILED* && $output == *"\"error\": \"invalid-name\""* ]] && [ "$("$program" --file "$file" list)" = "Network.ProxyHost=proxy.example" ]'

# A backup only of a file that changed, named in the result.
rm -f "$file".*~
setting -a "$args family=Network name=ProxyHost value=proxy.example backup=true"
check "no backup when nothing changed" '[[ $output == *SUCCESS* && $output != *backup_file* ]] && ! compgen -G "$file.*~" >/dev/null'
previous=$(cat "$file")
setting -a "$args family=Network name=ProxyHost value=other backup=true"
copy=$(compgen -G "$file.*~")
check "a backup of the previous file beside it, named in the result" '[[ $output == *CHANGED* && -n $copy && $output == *"\"backup_file\": \"$copy\""* ]] && [ "$(cat "$copy")" = "$previous" ]'

# create=false: no file is no change but a failure.
rm -f "$file"
setting -a "$args family=Network name=ProxyHost value=x create=false"
check "create=false fails when there is no file, and makes none" '[[ $output == *FAILED* && $output == *"There is no settings file at $file"* && $output == *"\"error\": \"no-file\""* ]] && [ ! -e "$file" ]'
setting -a "$args family=Network name=ProxyHost value=x"
check "by default the file is created" '[[ $output == *CHANGED* ]] && [ "$("$program" --file "$file" get Network ProxyHost)" = x ]'

output=$(ansible-doc trevona.tweaker.trevona_setting 2>&1)
check "ansible-doc documents the module" '[[ $output == *"Sets settings to values"* && $output == *"- settings"* && $output == *"- backup_file"* ]]'

echo "ansible: $failures failed"
[ "$failures" -eq 0 ]

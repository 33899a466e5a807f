#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Completes trevona-settings command lines as bash would, on a small file, and checks the
# candidates: commands, options, and the families and setting names read from the file.
# Usage: completion.sh PROGRAM_FOLDER COMPLETION_FILE
set -uo pipefail
export PATH="$1:$PATH"
source /usr/share/bash-completion/bash_completion
source "$2"

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
file=$folder/Zemplar5.xml
printf '<root><Network><ProxyHost>p</ProxyHost><ProxyPort>1</ProxyPort></Network><Größe><Maß>2</Maß></Größe></root>' >"$file"

failures=0
# expect_words "candidates, sorted, one space apart" WORD... : the words given one by one, so
# that a word may hold spaces.
expect_words() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _trevona_settings trevona-settings "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
    if [[ $got != "$want" ]]; then
        echo "FAIL: '${COMP_WORDS[*]}' gave '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}
# expect_answer "lines of the answer, one space apart" WORD... : what the program itself answers,
# which holds only the candidates that begin with the last word.
expect_answer() {
    local want=$1 got
    shift
    got=$(trevona-settings --complete "$@" | tr '\n' ' ' | sed 's/ $//')
    if [[ $got != "$want" ]]; then
        echo "FAIL: --complete '$*' gave '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}
# expect "line as typed" "candidates, sorted, one space apart": split where the line has spaces,
# with an empty last word after a trailing one.
expect() {
    local words
    read -ra words <<<"$1"
    [[ $1 == *" " ]] && words+=("")
    expect_words "$2" "${words[@]}"
}

expect "trevona-settings " "export families get help import list names set unset"
expect "trevona-settings list -" "--help --null -h -z"
expect "trevona-settings help " "export families get import list names set unset"
expect "trevona-settings --file $file set --value-from /dev/null Network " "ProxyHost ProxyPort"
expect "trevona-settings --file $file get -- " "Größe Network"
expect "trevona-settings --file $file get Network ProxyPort " ""
expect "trevona-settings --file $file nothing " ""
expect "trevona-settings --f" "--file --file="
expect "trevona-settings --file $file g" "get"
expect "trevona-settings --file $file get " "Größe Network"
expect "trevona-settings --file=$file get Network " "ProxyHost ProxyPort"
expect "trevona-settings --file $file get Network Proxy" "ProxyHost ProxyPort"
expect "trevona-settings --file $file set --dry-run Größe " "Maß"
expect "trevona-settings --file $file set Network ProxyPort 3 G" "Größe"
expect "trevona-settings --file $file unset Network ProxyHost Größe M" "Maß"
expect "trevona-settings --file $file set --d" "--diff --dry-run"
expect "trevona-settings --v" "--verbose --version"
# The --file word as the shell reads it: ~, quotes, backslashes; nothing in it is run.
mkdir -p "$folder/home/a b"
cp "$file" "$folder/home/a b/Zemplar5.xml"
HOME=$folder/home expect_words "Network" trevona-settings --file '~/a\ b/Zemplar5.xml' get N
expect_words "Network" trevona-settings --file "'$folder/home/a b/Zemplar5.xml'" get N
expect_words "Network" trevona-settings --file "\"$folder/home/a b/Zemplar5.xml\"" get N
expect_words "" trevona-settings --file "\"\$(touch $folder/ran)\"" get N
[[ -e $folder/ran ]] && { echo "FAIL: completing ran a command in the --file word"; failures=$((failures + 1)); }
# A prefix in another letter case, as the tool matches names.
expect "trevona-settings --file $file get net" "Network"
expect "trevona-settings --file $file get Network proxyp" "ProxyPort"
expect "trevona-settings --file $file get grö" "Größe"
expect "trevona-settings --file $file get GRÖ" "Größe"
# The program answers only what begins with the word, as the script would keep it.
expect_answer "words Network" --file "$file" get N
expect_answer "words Network" --file "$file" get net
expect_answer "words Größe" --file "$file" get GRÖ
expect_answer "words ProxyPort" --file "$file" get Network proxyp
expect_answer "words" --file "$file" get Networkx
expect_answer "words get" --file "$file" g
expect_answer "words --file --file=" --f
expect_answer "words Network Größe" --file "$file" get ""
echo "completion: $failures failed"
exit $((failures > 0))

# SPDX-License-Identifier: MIT
# bash completion for trevona-settings: its options and commands, and the families and setting
# names of the settings file in use (the one --file names, else the companion's own). What may
# come where is the program's to say (trevona-settings --complete WORDS...), from the same
# table that parses its command line.

# The path a word on the command line names, as the shell will read it: quotes and backslashes
# taken off and a leading ~ or ~user expanded, without evaluating anything else in it (a word
# may hold $(...), which completing must never run).
_trevona_settings_path()
{
    local word=$1 path="" quote="" c i
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            [[ $c == "'" ]] && quote="" || path+=$c
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=""
            elif [[ $c == '\' && ${word:i+1:1} == [\"\\\$\`] ]]; then
                path+=${word:i+1:1}
                ((i++))
            else
                path+=$c
            fi
        else
            case $c in
                "'" | '"') quote=$c ;;
                '\') path+=${word:i+1:1}; ((i++)) ;;
                *) path+=$c ;;
            esac
        fi
    done
    if [[ $word == '~'* ]]; then
        local user=${path%%/*} rest=""
        [[ $path == */* ]] && rest=/${path#*/}
        user=${user#\~}
        local home
        if [[ -z $user ]]; then
            home=$HOME
        else
            home=$(getent passwd -- "$user" 2>/dev/null | cut -d: -f6)
        fi
        [[ -n $home ]] && path=$home$rest
    fi
    printf '%s' "$path"
}

_trevona_settings()
{
    local cur prev words cword
    _init_completion -n = || return

    # The words as the program will read them, up to the one being completed.
    local i plain=()
    for ((i = 1; i <= cword; i++)); do
        plain+=("$(_trevona_settings_path "${words[i]}")")
    done
    local reply kind
    reply=$(trevona-settings --complete "${plain[@]}" 2>/dev/null) || return
    kind=${reply%%$'\n'*}
    case $kind in
        files*)
            [[ $cur == --*=* ]] && cur=${cur#*=}
            _filedir ${kind#files}
            ;;
        words)
            [[ $reply == *$'\n'* ]] || return
            # The program answers only the candidates that begin with the word, letter case
            # aside: they are taken as they come.
            mapfile -t COMPREPLY <<<"${reply#*$'\n'}"
            [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
            ;;
    esac
} && complete -F _trevona_settings trevona-settings

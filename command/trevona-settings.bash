# SPDX-License-Identifier: MIT
# bash completion for trevona-settings: its options and commands, and the families and setting
# names of the settings file in use (the one --file names, else the companion's own).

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

# The candidates that begin with cur, ASCII letter case aside, as the tool matches names.
_trevona_settings_matching()
{
    local candidate lower=${cur,,}
    COMPREPLY=()
    while IFS= read -r candidate; do
        [[ -n $candidate && ${candidate,,} == "$lower"* ]] && COMPREPLY+=("$candidate")
    done <<<"$1"
}

_trevona_settings()
{
    local cur prev words cword
    _init_completion -n = || return

    case $prev in
        --file|--value-from)
            _filedir
            return
            ;;
    esac
    if [[ $cur == --file=* ]]; then
        cur=${cur#--file=}
        _filedir
        return
    fi

    # The command is the first word that is neither an option nor the path after --file.
    local i command="" operands=0 ended="" file=()
    for ((i = 1; i < cword; i++)); do
        if [[ -z $command ]]; then
            case ${words[i]} in
                --file) file=(--file "$(_trevona_settings_path "${words[i + 1]}")"); ((i++)) ;;
                --file=*) file=(--file "$(_trevona_settings_path "${words[i]#--file=}")") ;;
                -*) ;;
                *) command=${words[i]} ;;
            esac
        elif [[ -z $ended && ${words[i]} == -- ]]; then
            ended=1
        elif [[ -z $ended && $operands == 0 && ${words[i]} == --* ]]; then
            case ${words[i]} in
                --default|--value-from) ((i++)) ;;
            esac
        else
            ((operands++))
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--file --file= --json --verbose -h --help --help-all -v --version' -- "$cur"))
            [[ ${COMPREPLY-} == --file= ]] && compopt -o nospace
        else
            COMPREPLY=($(compgen -W 'families names get set unset list export import help' -- "$cur"))
        fi
        return
    fi
    if [[ -z $ended && $operands == 0 && $cur == -* ]]; then
        local options
        case $command in
            get) options='--json --default --help' ;;
            set) options='--json --dry-run --diff --value-from --help' ;;
            unset) options='--json --dry-run --diff --help' ;;
            import) options='--json --replace --allow-empty --dry-run --diff --help' ;;
            list) options='-z --null --help' ;;
            *) options='--json --help' ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # Which operand this is: a family, a setting name of the family before it, or neither.
    local role=""
    case $command in
        names) ((operands == 0)) && role=family ;;
        get) ((operands == 0)) && role=family; ((operands == 1)) && role=name ;;
        set) ((operands % 3 == 0)) && role=family; ((operands % 3 == 1)) && role=name ;;
        unset) ((operands % 2 == 0)) && role=family; ((operands % 2 == 1)) && role=name ;;
        import) ((operands == 0)) && _filedir json ;;
        help) ((operands == 0)) && COMPREPLY=($(compgen -W 'families names get set unset list export import' -- "$cur")) ;;
    esac
    local candidates
    case $role in
        family) candidates=$(trevona-settings "${file[@]}" families 2>/dev/null) ;;
        name) candidates=$(trevona-settings "${file[@]}" names -- "$(_trevona_settings_path "$prev")" 2>/dev/null) ;;
        *) return ;;
    esac
    _trevona_settings_matching "$candidates"
} && complete -F _trevona_settings trevona-settings

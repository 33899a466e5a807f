# bash completion for trevona-settings
_trevona_settings()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        --file)
            _filedir xml
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--file --json --verbose --help --version' -- "$cur"))
        return
    fi

    # The command is the first word that is neither an option nor the path after --file.
    local i command="" operands=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --file) ((i++)) ;;
            -*) ;;
            *) if [[ -z $command ]]; then command=${words[i]}; else ((operands++)); fi ;;
        esac
    done
    case $command in
        "")
            COMPREPLY=($(compgen -W 'families names get set export import' -- "$cur"))
            ;;
        import)
            ((operands == 0)) && _filedir json
            ;;
    esac
} && complete -F _trevona_settings trevona-settings

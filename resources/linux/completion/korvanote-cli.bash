# Bash completion for korvanote-cli: its commands, its options and files.

_korvanote_cli_files()
{
    compopt -o filenames 2>/dev/null
    # One name a line: names with spaces stay whole.
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$1"))
}

_korvanote_cli()
{
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=${COMP_WORDS[COMP_CWORD-1]}
    local command="" ended="" word i

    if [[ $previous == --key-file ]]; then
        _korvanote_cli_files "$current"
        return
    fi

    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ -n $ended ]] && continue
        case $word in
            --help | -h | --version)
                COMPREPLY=()
                return ;;
            --)
                ended=1 ;;
            encrypt | decrypt)
                [[ -z $command ]] && command=$word ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "encrypt decrypt --help --version" -- "$current"))
    elif [[ -z $ended && $current == -* ]]; then
        COMPREPLY=($(compgen -W "--binary --key-file --" -- "$current"))
    else
        _korvanote_cli_files "$current"
    fi
}

complete -F _korvanote_cli korvanote-cli

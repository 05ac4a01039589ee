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

    # Options that take a file, spelt in full or short (-k, or last in a
    # group such as -bk).
    if [[ $previous == --key-file || $previous == --output || $previous =~ ^-[bhV]*[ko]$ ]]; then
        _korvanote_cli_files "$current"
        return
    fi

    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ -n $ended ]] && continue
        case $word in
            --help | -h | --version | -V)
                COMPREPLY=()
                return ;;
            --)
                ended=1 ;;
            --key-file | --output | -k | -o)
                ((i++)) ;; # its file is no command
            encrypt | decrypt)
                [[ -z $command ]] && command=$word ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "encrypt decrypt --help -h --version -V" -- "$current"))
    elif [[ -z $ended && $current == -* ]]; then
        COMPREPLY=($(compgen -W "--binary -b --key-file -k --output -o --force --" -- "$current"))
    else
        _korvanote_cli_files "$current"
    fi
}

complete -F _korvanote_cli korvanote-cli

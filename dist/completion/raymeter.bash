# bash completion for raymeter
_raymeter() {
    local cur prev words cword
    _init_completion -s || return

    local commands="devices doctor render bench validate compare history report help --help --version --device"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
        devices | doctor | render | bench | validate | compare | history | report | help)
            command="${words[i]}"
            break
            ;;
        esac
    done

    case "$prev" in
    --together | --devices)
        # A comma-separated list: offer 'all' and the indices for the word after the last comma.
        local indices head=""
        [[ $cur == *,* ]] && head="${cur%,*},"
        indices=$(raymeter devices 2>/dev/null | sed -n 's/^[* ] *\([0-9][0-9]*\) .*/\1/p')
        if [[ -z $head ]]; then
            COMPREPLY=($(compgen -W "$indices all" -- "$cur"))
        else
            COMPREPLY=($(compgen -P "$head" -W "$indices" -- "${cur##*,}"))
        fi
        compopt -o nospace
        return
        ;;
    --device)
        # history's --device is part of a device name, not a selector.
        [[ $command == history ]] && return
        local indices
        indices=$(raymeter devices 2>/dev/null | sed -n 's/^[* ] *\([0-9][0-9]*\) .*/\1/p')
        COMPREPLY=($(compgen -W "$indices $([[ $command == bench || $command == validate ]] && echo all)" -- "$cur"))
        return
        ;;
    --output)
        _filedir '@(pfm|png)'
        return
        ;;
    --json | --compare | --baseline)
        # --json names a file for bench and validate; for devices and history it is a flag.
        if [[ $prev != --json || $command == bench || $command == validate ]]; then
            _filedir json
            return
        fi
        ;;
    --html)
        _filedir html
        return
        ;;
    --csv)
        _filedir csv
        return
        ;;
    --png)
        _filedir png
        return
        ;;
    --markdown)
        _filedir md
        return
        ;;
    --kernel-source)
        _filedir cl
        return
        ;;
    --kernel-options)
        return
        ;;
    --time | --samples | --rays | --size | --repeat | --seconds | --fail-if-slower | --last)
        return
        ;;
    esac

    case "$command" in
    "")
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        ;;
    devices)
        COMPREPLY=($(compgen -W "--json" -- "$cur"))
        ;;
    render)
        COMPREPLY=($(compgen -W "--time --samples --rays --size --device --together --devices --output --repeat --kernel-options --kernel-source" -- "$cur"))
        ;;
    bench)
        COMPREPLY=($(compgen -W "--seconds --device --together --devices --json --quiet --progress --no-history --compare --fail-if-slower --kernel-options --kernel-source" -- "$cur"))
        ;;
    validate)
        COMPREPLY=($(compgen -W "--device --json --kernel-options --kernel-source" -- "$cur"))
        ;;
    compare)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--fail-if-slower" -- "$cur"))
        else
            _filedir json
        fi
        ;;
    history)
        COMPREPLY=($(compgen -W "--device --last --json remove" -- "$cur"))
        ;;
    report)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--html --csv --timeline --png --markdown --baseline" -- "$cur"))
        else
            _filedir json
        fi
        ;;
    help)
        # The command whose help is asked for.
        [[ $cword -eq 2 ]] && COMPREPLY=($(compgen -W "${commands%% help*}" -- "$cur"))
        ;;
    esac
} &&
    complete -F _raymeter raymeter

#!/usr/bin/env bash
# Asks the bash completion which options it offers each command, and whether it then
# completes a value or the next option.
# Usage: completion_words.sh COMPLETION_FILE COMMAND...   ("" for no command: the window)
# Prints one line per option: COMMAND<tab>OPTION<tab>value|flag.
set -uo pipefail

# What the completion needs of bash-completion and of raymeter, reduced to what the answer
# depends on: a file is completed as "FILE", and there is no device.
_init_completion() {
  words=("${COMP_WORDS[@]}")
  cword=$COMP_CWORD
  cur="${words[cword]}"
  prev="${words[cword - 1]}"
}
_filedir() { COMPREPLY=(FILE); }
raymeter() { :; }
complete() { :; }

# shellcheck source=/dev/null
source "$1"
shift

# Completes the last word of the line given as arguments, into COMPREPLY.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _raymeter
}

for command in "$@"; do
  line=(raymeter)
  [ -n "$command" ] && line+=("$command")
  complete_line "${line[@]}" --
  for option in "${COMPREPLY[@]}"; do
    [[ $option == --* ]] || continue
    # After a flag the next option is completed; after an option that takes a value, no
    # option is offered.
    complete_line "${line[@]}" "$option" --
    kind=value
    for word in "${COMPREPLY[@]}"; do
      [[ $word == --* ]] && kind=flag
    done
    printf '%s\t%s\t%s\n' "$command" "$option" "$kind"
  done
done

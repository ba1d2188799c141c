#!/usr/bin/env bash
# Sources the bash completion of karvelo-cli the way bash-completion loads it and checks what
# it offers: every option that the program's --help lists, the depth words, folders after
# --output, files after the file options and for the source.
# Usage: completion_test.sh COMPLETION_FILE KARVELO_CLI
set -uo pipefail
completion=$1
cli=$2
helpers=/usr/share/bash-completion/bash_completion
[ -r "$helpers" ] || { echo "bash-completion not installed"; exit 77; }
# shellcheck source=/dev/null
source "$helpers"
# shellcheck source=/dev/null
source "$completion"
# compopt works only while bash itself is completing.
compopt() { :; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir maps out
touch north.png north.map viewer.jar notes.txt maps/south.gmi

# offered WORD...: what the completion offers for the last word of the line, sorted, on one line.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_LINE=${COMP_LINE// = /=}  # bash splits --depth=2 into three words
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _karvelo_cli karvelo-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
expect() {  # expect EXPECTED WORD...
  local want=$1
  shift
  local got
  got=$(offered "$@")
  if [ "$got" != "$want" ]; then
    echo "'$*': offered '$got', expected '$want'" >&2
    failures=$((failures + 1))
  fi
}

# Every long option of --help, and nothing that --help does not list.
help_options=$("$cli" --help | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ' | sed 's/ $//')
[ -n "$help_options" ] || { echo "no options in '$cli --help'" >&2; exit 1; }
expect "$help_options" karvelo-cli --
# The depth words of --help ("Tile colour depth in bits per pixel: original, 4, ... or 24;"),
# wherever its lines break.
depth_words=$("$cli" --help | tr -s ' \n' '  ' |
  sed -n 's/.*bits per pixel: \([a-z0-9, ]*\) or \([a-z0-9]*\);.*/\1, \2/p' | tr -d ' ' |
  tr ',' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
[ -n "$depth_words" ] || { echo "no depth words in '$cli --help'" >&2; exit 1; }
expect "$depth_words" karvelo-cli --depth ''

#      expected                          the line, its last word being completed
expect '--depth'                         karvelo-cli map.png --de
expect 'original'                        karvelo-cli map.png --depth o
expect '24'                              karvelo-cli --depth = 2
expect 'maps out'                        karvelo-cli north.png --output ''
expect 'maps out'                        karvelo-cli north.png -o ''
expect 'maps north.map out'              karvelo-cli north.png -c ''
expect 'maps/south.gmi'                  karvelo-cli north.png --calibration maps/
expect 'maps out viewer.jar'             karvelo-cli north.png --jar ''
expect 'north.map north.png notes.txt'   karvelo-cli n
expect 'north.map north.png notes.txt'   karvelo-cli --depth 8 n
expect ''                                karvelo-cli --tile-width ''
expect ''                                karvelo-cli --midlet-name ''

[ "$failures" -eq 0 ] || exit 1
echo "completion: all cases offered as expected"

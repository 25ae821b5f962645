#!/usr/bin/env bash
# Sources a program's bash completion script and checks what it offers for
# every command line of a table of cases, in a folder with files of each kind.
#   check_completion.sh SCRIPT CASES
# A case is one line, "LINE|OFFERED|OPTIONS": the command line up to the
# cursor; what is offered, sorted, ";" between ("+" in front: at least these);
# the compopt options it must set ("filenames", "nospace"). "@" stands for
# the folder's absolute path.
set -uo pipefail
script=$1 cases=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch a.trc B.TXT notes.md regs.dat out.nqx chart.svg 'my file.trc'
mkdir sub && touch sub/c.trc

# As an interactive bash breaks words; compopt only outside a real completion.
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
recorded=
compopt() { recorded+=" $*"; }
# shellcheck disable=SC1090
source "$script"

status=0
while IFS='|' read -r line offered options; do
  [[ -z $line || $line == \#* ]] && continue
  line=${line//@/$scratch}
  offered=${offered//@/$scratch}
  command=${line%% *}
  spec=$(complete -p "$command" 2>/dev/null) || { echo "no completion for $command"; status=1; continue; }
  function=${spec#*-F }
  function=${function%% *}
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  recorded=
  "$function" "$command" "" ""
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd';')
  if [[ $offered == +* ]]; then
    IFS=';' read -ra wanted <<<"${offered#+}"
    for w in "${wanted[@]}"; do
      [[ ";$got;" == *";$w;"* ]] || { echo "[$line] offers '$got', without '$w'"; status=1; }
    done
  elif [[ $got != "$offered" ]]; then
    echo "[$line] offers '$got', not '$offered'"
    status=1
  fi
  for option in $options; do
    [[ $recorded == *"-o $option"* ]] || { echo "[$line] does not set '$option' ($recorded)"; status=1; }
  done
done <"$cases"
exit $status

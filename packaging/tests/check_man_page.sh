#!/usr/bin/env bash
# Renders a man page as man(1) does and fails on any warning, on a missing
# section, or on an option of the program's usage text that the page does not
# name. With README, the options that the usage text and the page's OPTIONS
# name must also be in the README's section of the program ("## PROGRAM").
#   check_man_page.sh PAGE PROGRAM USAGE_OPTION [README]
set -euo pipefail
page=$1 program=$2 usage_option=$3 readme=${4:-}

if ! command -v groff >/dev/null || ! command -v man >/dev/null; then
  echo "man or groff is not installed"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

# The page as a reader sees it; man(1) runs the whole pipeline (preconv, groff).
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" >"$scratch/page.txt" 2>"$scratch/warnings"
groff -ww -b -z -man -Tutf8 "$page" 2>>"$scratch/warnings"
if [ -s "$scratch/warnings" ]; then
  echo "$page: warnings when rendered:"
  cat "$scratch/warnings"
  status=1
fi

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  if ! grep -qx "$section" "$scratch/page.txt"; then
    echo "$page: no section $section"
    status=1
  fi
done

# Plain ASCII, unhyphenated, on long lines, so that each option stays one word.
groff -man -Tascii -rHY=0 -rLL=400n -P-cbou "$page" 2>/dev/null >"$scratch/plain.txt"
"$program" "$usage_option" >"$scratch/usage.txt" || true
# The option words of a text: "/X", "-x", "--name" and "--" alone.
option_words() {
  grep -oE '(^|[^[:alnum:]/-])(/[A-Z?$]|--?[a-z][a-z-]*|--)' | sed -E 's/^[^/-]//' | sort -u
}
mapfile -t options < <(option_words <"$scratch/usage.txt")
if [ ${#options[@]} -eq 0 ]; then
  echo "$program $usage_option: no options found in its usage text"
  status=1
fi
for option in "${options[@]}"; do
  if ! grep -qE "(^|[^[:alnum:]-])${option//\?/\\?}([^[:alnum:]-]|$)" "$scratch/plain.txt"; then
    echo "$page: the usage text of $(basename "$program") has $option, the man page does not"
    status=1
  fi
done

if [ -n "$readme" ]; then
  name=$(basename "$program")
  awk -v section="## $name" '$0 == section {on = 1; next} /^## / {on = 0} on' "$readme" | option_words >"$scratch/readme.txt"
  awk '/^OPTIONS$/ {on = 1; next} /^[A-Z][A-Z ]+$/ {on = 0} on' "$scratch/plain.txt" | option_words >"$scratch/page_options.txt"
  for option in "${options[@]}" $(cat "$scratch/page_options.txt"); do
    if ! grep -qxF -- "$option" "$scratch/readme.txt"; then
      echo "$readme: the section $name does not name $option, which its usage text or man page does"
      status=1
    fi
  done
fi
exit $status

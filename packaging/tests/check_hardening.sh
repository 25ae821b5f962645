#!/usr/bin/env bash
# Each ELF file given is hardened as Debian's packages are: a program is
# position-independent (PIE), every file has read-only relocations (RELRO)
# bound at start (BIND_NOW), calls the stack protector's check and, where it
# calls C library functions that have fortified versions, some fortified
# ones (_FORTIFY_SOURCE). --self-test first checks that an unhardened program
# fails each check; --unoptimized leaves out the fortified calls, which an
# unoptimized (Debug) build cannot have.
#   check_hardening.sh [--self-test] [--unoptimized] FILE...
set -euo pipefail
fail() { echo "hardening: $*"; exit 1; }
self_test=false fortified=true
[ "${1:-}" != "--self-test" ] || { self_test=true; shift; }
[ "${1:-}" != "--unoptimized" ] || { fortified=false; shift; }

# Functions of the C library that _FORTIFY_SOURCE replaces by a checking
# version where the compiler cannot prove the call safe.
fortifiable='^(memcpy|memmove|memset|strcpy|strncpy|strcat|strncat|stpcpy|sprintf|snprintf|vsprintf|vsnprintf|printf|fprintf|vfprintf|vprintf|read|fread|pread|recv|getcwd|realpath|readlink|fgets)$'

# The findings for one file, one line each; none when it is hardened.
findings() {
  local file=$1 header dynamic symbols
  header=$(readelf --file-header --program-headers --wide "$file")
  dynamic=$(readelf --dynamic "$file")
  symbols=$(readelf --dyn-syms --wide "$file" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
  if grep -q 'Requesting program interpreter' <<<"$header"; then  # a program
    grep -qE 'Type: +DYN' <<<"$header" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" ||
      echo "$file: not a position-independent executable (PIE)"
  fi
  grep -q 'GNU_RELRO' <<<"$header" || echo "$file: no read-only relocations (RELRO)"
  grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" ||
    echo "$file: symbols not bound at start (BIND_NOW)"
  grep -qx '__stack_chk_fail' <<<"$symbols" || echo "$file: no stack protector"
  if $fortified && grep -qE "$fortifiable" <<<"$symbols" && ! grep -qE '^__[a-z]+_chk$' <<<"$symbols"; then
    echo "$file: no fortified calls (_FORTIFY_SOURCE), though it calls $(grep -E "$fortifiable" <<<"$symbols" | paste -sd ' ')"
  fi
}

if $self_test; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  printf '#include <cstdio>\n#include <cstring>\nint main(int argc, char** argv) {\n  char name[64];\n  std::strcpy(name, argv[argc - 1]);\n  std::printf("%%s\\n", name);\n}\n' >"$scratch/plain.cpp"
  g++ -O2 -fno-stack-protector -U_FORTIFY_SOURCE -no-pie -Wl,-z,norelro -Wl,-z,lazy \
    "$scratch/plain.cpp" -o "$scratch/plain"
  found=$(findings "$scratch/plain" | wc -l)
  expected=4
  ! $fortified || expected=5
  [ "$found" -eq $expected ] ||
    fail "an unhardened program gives $found findings, not $expected: $(findings "$scratch/plain")"
fi

[ $# -gt 0 ] || fail "no file to check"
problems=()
for file in "$@"; do
  mapfile -t -O ${#problems[@]} problems < <(findings "$file")
done
if [ ${#problems[@]} -gt 0 ]; then
  printf '%s\n' "${problems[@]}"
  fail "${#problems[@]} findings in $# files"
fi
echo "hardening: all $# files hardened"

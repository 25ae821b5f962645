#!/usr/bin/env bash
# The shared library names itself libnqx.so.SOVERSION and exports the public
# API and nothing else: every symbol it defines for others is of version
# NQX_SOVERSION, in namespace nqx, and of a class or function that one of the
# public headers declares (a type's information and virtual table count as
# the type's).
#   check_exports.sh LIBRARY SOVERSION HEADER...
set -euo pipefail
library=$1 soversion=$2
shift 2
headers=("$@")
fail() { echo "library exports: $*"; exit 1; }

soname=$(readelf -d "$library" | sed -nE 's/.*\(SONAME\).*\[(.*)\]$/\1/p')
[ "$soname" = "libnqx.so.$soversion" ] || fail "SONAME is '$soname', not libnqx.so.$soversion"

# "name@@version" per exported symbol; the version's own entry left out.
mapfile -t exported < <(nm -D --defined-only "$library" | awk '$2 != "A" { print $3 }' | c++filt)
[ ${#exported[@]} -gt 0 ] || fail "$library exports nothing"
declared=$(cat "${headers[@]}")
problems=()
for symbol in "${exported[@]}"; do
  name=${symbol%@@*} version=${symbol##*@@}
  [ "$version" = "NQX_$soversion" ] || { problems+=("$symbol: version '$version', not NQX_$soversion"); continue; }
  name=${name#typeinfo name for } name=${name#typeinfo for } name=${name#vtable for }
  if [[ $name != nqx::* ]]; then
    problems+=("$name: outside namespace nqx")
    continue
  fi
  top=${name#nqx::} top=${top%%[^A-Za-z0-9_]*}
  if ! grep -qE "(class|struct) (NQX_API )?$top\b|\b$top\(" <<<"$declared"; then
    problems+=("$name: nqx::$top is declared in none of ${headers[*]}")
  fi
done
if [ ${#problems[@]} -gt 0 ]; then
  printf '%s\n' "${problems[@]}"
  fail "${#problems[@]} of ${#exported[@]} exported symbols are not of the public API"
fi
echo "library exports: $soname, ${#exported[@]} symbols of the public API"

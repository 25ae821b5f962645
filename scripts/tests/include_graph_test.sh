#!/usr/bin/env bash
# scripts/include-graph --check passes on the project, and fails on a small
# tree with a cycle, an include from nqx/ into the frame and a link of the
# format library to it, naming each.
#   include_graph_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
graph=$source_dir/scripts/include-graph
"$graph" --check
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/nqx" "$tree/frame" "$tree/base"
printf '#include "nqx/b.h"\n' >"$tree/nqx/a.cpp"
printf '#include "nqx/a.h"\n' >"$tree/nqx/b.cpp"
: >"$tree/nqx/a.h"
: >"$tree/nqx/b.h"
printf '#include "frame/errors.h"\n' >"$tree/nqx/c.cpp"
: >"$tree/frame/errors.h"
printf 'target_link_libraries(nqx PUBLIC frame)\n' >"$tree/nqx/CMakeLists.txt"
if out=$("$graph" --root "$tree" --check); then
  echo "include graph: a tree with a cycle passed: $out"
  exit 1
fi
for expected in "nqx/a -> nqx/b -> nqx/a: a cycle" "nqx/c includes frame/errors: nqx/ uses only base, include, nqx" \
  "nqx/CMakeLists.txt: nqx links frame: it links only base" "3 problems"; do
  grep -qF -- "$expected" <<<"$out" || { echo "include graph: no '$expected' in: $out"; exit 1; }
done
echo "include graph: the checker finds a cycle, a crossing include and a crossing link"

#!/usr/bin/env bash
# Builds the Debian package from a built tree, checks its control data and its
# file list, unpacks it into a temporary root and runs each program from there
# on the installed examples; their output must equal the build tree's. With
# PYTHON (the build has the Python module) it imports the module from there.
#   check_package.sh CPACK BUILD_DIR EXPECTED_FILES TRACE_PROGRAM REGISTER_PROGRAM [PYTHON]
set -euo pipefail
cpack=$1 build=$2 expected_files=$3 built_trace=$4 built_register=$5 python=${6:-}

if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "dpkg-deb or dpkg-shlibdeps is not installed"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package: $*"; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}

# Control data: every shared library that a packaged program loads (the C++
# runtime among them, where it is not linked in) comes from a stated dependency.
depends=$(dpkg-deb --field "$deb" Depends)
stated() { [[ ", $depends," == *", $1 "* || ", $depends," == *", $1,"* ]]; }
package_of() { dpkg -S "$1" 2>/dev/null || dpkg -S "${1#/usr}" 2>/dev/null || dpkg -S "/usr$1"; }
dpkg-deb --extract "$deb" "$scratch/root"
for program in "$scratch"/root/usr/bin/* $(find "$scratch/root" -name '*.so'); do
  [ -L "$program" ] && continue
  for library in $(ldd "$program" | awk '$2 == "=>" { print $3 }'); do
    package=$(package_of "$library" | head -n 1 | cut -d: -f1) || fail "no package holds $library"
    stated "$package" || fail "$(basename "$program") loads $library of $package, which Depends lacks: $depends"
  done
done

# Every file and link with its mode and owner, as the package holds it (the
# module's interpreter tag as <abi>, the build type as <config>; no module
# files where it is not built).
dpkg-deb --contents "$deb" | awk '{ $3 = $4 = $5 = ""; print $6, $7, $8, $1, $2 }' | tr -s ' ' |
  sed -E 's/\.cpython-[^ ]+\.so /.<abi>.so /; s/nqxTargets-[a-z]+\.cmake /nqxTargets-<config>.cmake /' | LC_ALL=C sort >"$scratch/files.txt"
if [ -n "$python" ]; then
  cp "$expected_files" "$scratch/expected.txt"
else
  grep -v -e '/python3/' -e 'nqx-archive' "$expected_files" >"$scratch/expected.txt"
fi
if ! diff -u "$scratch/expected.txt" "$scratch/files.txt"; then
  fail "the file list differs from $expected_files (- expected, + packaged)"
fi

# Debian's policy checks, where lintian is installed: no error or warning.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" 2>/dev/null || fail "lintian finds the above"
fi

root=$scratch/root
bin=$root/usr/bin
examples=$root/usr/share/doc/nqx-converters/examples
mkdir "$scratch/run" "$scratch/built"

# Each program by its installed names, on an installed example.
(cd "$scratch/run" && PATH=$bin:$PATH 270tonqx -- "$examples/trace/power_spectrum.trc" power.nqx) ||
  fail "270tonqx failed"
(cd "$scratch/run" && PATH=$bin:$PATH 10TONQX -- "$examples/register/waterfall.dat") || fail "10TONQX failed"
(cd "$scratch/run" && PATH=$bin:$PATH nqxdump --check power.nqx 5.DAT) || fail "nqxdump --check failed"
[ "$(PATH=$bin:$PATH 10tonqx '/$')" = "10TONQX revision B.00.01" ] || fail "10tonqx /\$ does not give its revision"

# The same bytes as the programs of the build tree.
(cd "$scratch/built" && "$built_trace" -- "$examples/trace/power_spectrum.trc" power.nqx &&
  "$built_register" -- "$examples/register/waterfall.dat")
cmp "$scratch/run/power.nqx" "$scratch/built/power.nqx" || fail "the packaged 270TONQX writes other bytes"
cmp "$scratch/run/5.DAT" "$scratch/built/5.DAT" || fail "the packaged 10TONQX writes other bytes"

# The Python module from there, on a file the packaged 270TONQX wrote.
if [ -n "$python" ]; then
  site=$root/usr/lib/python3/dist-packages
  found=$(cd "$scratch/run" && PYTHONPATH=$site "$python" -c \
    "import nqx; print(nqx.__file__); print(nqx.open('power.nqx').data[0].y.shape)") ||
    fail "the packaged module does not import or read"
  [ "$found" = "$site/nqx/__init__.py
(1, 1, 1, 16)" ] || fail "the packaged module gave: $found"
fi

# The man pages, also through the lower-case names.
if command -v man >/dev/null; then
  for page in 270TONQX 270tonqx 10TONQX 10tonqx nqxdump; do
    MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 | grep -q '^NAME' || fail "man page $page does not render"
  done
fi
echo "package: $(basename "$deb"), Depends: $depends"

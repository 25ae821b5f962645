#!/usr/bin/env bash
# Builds the Debian packages from a built tree and tries them as their users
# would: checks each one's control data (version, maintainer, homepage, the
# dependencies between them and on the libraries each file loads), its file
# list and lintian's verdict; unpacks them all into one temporary root and
# checks the hardening of every program and library there; runs each program
# on the installed examples (the bytes must equal the build tree's); builds the
# README's sample project against the root with pkg-config and with
# find_package and runs both; and imports the module from there (when PYTHON
# is given, the build has the module).
#   check_package.sh CPACK BUILD_DIR SOURCE_DIR VERSION MAINTAINER HOMEPAGE TRIPLET CONFIG \
#                    TRACE_PROGRAM REGISTER_PROGRAM [PYTHON]
set -euo pipefail
cpack=$1 build=$2 source=$3 version=$4 maintainer=$5 homepage=$6 triplet=$7 config=$8
built_trace=$9 built_register=${10} python=${11:-}

if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "dpkg-deb or dpkg-shlibdeps is not installed"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package: $*"; exit 1; }
tests=$source/packaging/tests

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
packages=(nqx-tools libnqx1 libnqx-dev)
[ -z "$python" ] || packages+=(python3-nqx)
arch=$(dpkg --print-architecture)
made=$(cd "$scratch/out" && ls -- *.deb | LC_ALL=C sort | paste -sd ' ')
expected=$(for package in "${packages[@]}"; do echo "${package}_${version}_$arch.deb"; done | LC_ALL=C sort | paste -sd ' ')
[ "$made" = "$expected" ] || fail "cpack made $made, not $expected"
deb() { echo "$scratch/out/${1}_${version}_$arch.deb"; }

# Control data: the one version, the configured maintainer and homepage; the
# development files need the library of exactly their version.
for package in "${packages[@]}"; do
  for field in "Package=$package" "Version=$version" "Maintainer=$maintainer" "Homepage=$homepage" \
               "Source=nqx-converters"; do
    value=$(dpkg-deb --field "$(deb "$package")" "${field%%=*}")
    [ "$value" = "${field#*=}" ] || fail "$package: ${field%%=*} is '$value', not '${field#*=}'"
  done
done
dev_depends=$(dpkg-deb --field "$(deb libnqx-dev)" Depends)
[[ ", $dev_depends," == *", libnqx1 (= $version),"* ]] ||
  fail "libnqx-dev depends on '$dev_depends', not on libnqx1 (= $version)"

# cpack speaks of no shared object without a soname (the Python module has
# none, as no module has); the library's shlibs file names it for the
# packages built against it.
! grep -q "missing soname" "$scratch/cpack.log" || fail "cpack warns: $(grep -A2 'missing soname' "$scratch/cpack.log")"
shlibs=$(dpkg-deb --info "$(deb libnqx1)" shlibs)
[ "$shlibs" = "libnqx 1 libnqx1 (>= $version)" ] || fail "libnqx1's shlibs file says '$shlibs'"

# The module recommends what the README's Python sections use and suggests
# what fewer users need; it is byte-compiled on install and cleaned on removal.
if [ -n "$python" ]; then
  for field in "Recommends=python3-pandas, python3-xarray, python3-netcdf4, python3-matplotlib, python3-tqdm" \
               "Suggests=python3-distributed, python3-h5py, python3-scipy"; do
    value=$(dpkg-deb --field "$(deb python3-nqx)" "${field%%=*}")
    [ "$value" = "${field#*=}" ] || fail "python3-nqx: ${field%%=*} is '$value', not '${field#*=}'"
  done
  dpkg-deb --info "$(deb python3-nqx)" postinst | grep -q '^	py3compile -p python3-nqx$' || fail "python3-nqx's postinst does not byte-compile"
  dpkg-deb --info "$(deb python3-nqx)" prerm | grep -q '^	py3clean -p python3-nqx$' || fail "python3-nqx's prerm does not clean"
fi

# Every shared library that a packaged file loads (the C++ runtime among them,
# where it is not linked in) comes from a dependency its package states.
package_of() { dpkg -S "$1" 2>/dev/null || dpkg -S "${1#/usr}" 2>/dev/null || dpkg -S "/usr$1"; }
for package in "${packages[@]}"; do
  depends=$(dpkg-deb --field "$(deb "$package")" Depends)
  stated() { [[ ", $depends," == *", $1 "* || ", $depends," == *", $1,"* ]]; }
  dpkg-deb --extract "$(deb "$package")" "$scratch/$package"
  while read -r file; do
    for library in $(ldd "$file" | awk '$2 == "=>" { print $3 }'); do
      owner=$(package_of "$library" | head -n 1 | cut -d: -f1) || fail "no package holds $library"
      stated "$owner" || fail "$package: $(basename "$file") loads $library of $owner, which Depends lacks: $depends"
    done
  done < <(find "$scratch/$package" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
done

# Every file and link of each package with its mode and owner, the build's
# particulars written as <version>, <triplet>, <config> and <abi> (the
# module's interpreter tag); no python3-nqx where the module is not built.
for package in "${packages[@]}"; do
  dpkg-deb --contents "$(deb "$package")" | awk -v p="$package" '{ print p, $6, $7, $8, $1, $2 }' | tr -s ' ' |
    sed -E "s/${version//./\\.}/<version>/g; s|/$triplet/|/<triplet>/|g; s/-$config\\.cmake /-<config>.cmake /;
            s/\\.cpython-[^ ]+\\.so /.<abi>.so /"
done | LC_ALL=C sort >"$scratch/files.txt"
{ grep -E "^($(IFS="|"; echo "${packages[*]}")) " "$tests/package_files.txt" || true; } | LC_ALL=C sort >"$scratch/expected.txt"
if ! diff -u "$scratch/expected.txt" "$scratch/files.txt"; then
  fail "the file lists differ from $tests/package_files.txt (- expected, + packaged)"
fi

# Debian's policy checks, where lintian is installed: no error or warning.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$scratch"/out/*.deb 2>/dev/null || fail "lintian finds the above"
fi

# All of them unpacked into one root, as installed together.
root=$scratch/root
for package in "${packages[@]}"; do
  dpkg-deb --extract "$(deb "$package")" "$root"
done
bin=$root/usr/bin
libdir=$root/usr/lib/$triplet
examples=$root/usr/share/doc/nqx-tools/examples
mapfile -t elf_files < <(find "$root" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
unoptimized=()
[ "$config" != debug ] || unoptimized=(--unoptimized)  # no fortified calls without optimization
bash "$tests/check_hardening.sh" "${unoptimized[@]}" "${elf_files[@]}" || fail "the packaged files are not hardened"

# Each program by its installed names, on an installed example; the same
# bytes as the programs of the build tree.
mkdir "$scratch/run" "$scratch/built"
(cd "$scratch/run" && PATH=$bin:$PATH 270tonqx -- "$examples/trace/power_spectrum.trc" power.nqx) ||
  fail "270tonqx failed"
(cd "$scratch/run" && PATH=$bin:$PATH 10TONQX -- "$examples/register/waterfall.dat") || fail "10TONQX failed"
(cd "$scratch/run" && PATH=$bin:$PATH nqxdump --check power.nqx 5.DAT) || fail "nqxdump --check failed"
[ "$(PATH=$bin:$PATH 10tonqx '/$')" = "10TONQX revision B.00.01" ] || fail "10tonqx /\$ does not give its revision"
for program in 270TONQX 10TONQX nqxdump; do  # the revision line with the package version
  shown=$("$bin/$program" --version)
  [ "$shown" = "$program revision B.00.01 (nqx $version)" ] || fail "$program --version shows '$shown'"
done
(cd "$scratch/built" && "$built_trace" -- "$examples/trace/power_spectrum.trc" power.nqx &&
  "$built_register" -- "$examples/register/waterfall.dat")
cmp "$scratch/run/power.nqx" "$scratch/built/power.nqx" || fail "the packaged 270TONQX writes other bytes"
cmp "$scratch/run/5.DAT" "$scratch/built/5.DAT" || fail "the packaged 10TONQX writes other bytes"

# The README's sample project against the root, built with pkg-config and
# with find_package; each converts the installed waterfall with the packaged
# library and prints its peaks.
consumer=$source/library/tests/consumer
run_consumer() {  # NAME PROGRAM
  mkdir "$scratch/$1"
  (cd "$scratch/$1" && LD_LIBRARY_PATH=$libdir "$2" "$examples/register/waterfall.dat") >"$scratch/$1.txt" ||
    fail "the consumer built with $1 failed: $(cat "$scratch/$1.txt")"
  grep -q '^5.DAT: "Auto Pwr Spec", 3 scans of 512 points' "$scratch/$1.txt" ||
    fail "the consumer built with $1 printed: $(cat "$scratch/$1.txt")"
  loaded=$(LD_LIBRARY_PATH=$libdir ldd "$2" | awk '$1 == "libnqx.so.1" { print $3 }')
  [ "$loaded" = "$libdir/libnqx.so.1" ] || fail "the consumer built with $1 loads '$loaded'"
}
pkg_config() {
  PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config "$@"
}
if command -v pkg-config >/dev/null; then
  [ "$(pkg_config --modversion nqx)" = "$version" ] || fail "nqx.pc gives version $(pkg_config --modversion nqx)"
  # shellcheck disable=SC2046 # the flags are words
  g++ -std=c++20 "$consumer/spectra.cpp" -o "$scratch/spectra-pkg-config" $(pkg_config --cflags --libs nqx) ||
    fail "the consumer does not build with pkg-config"
  run_consumer pkg-config "$scratch/spectra-pkg-config"
fi
cmake -S "$consumer" -B "$scratch/cmake" -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "the consumer does not configure"; }
grep -qx "nqx_DIR:PATH=$libdir/cmake/nqx" "$scratch/cmake/CMakeCache.txt" ||
  fail "the consumer found another nqx: $(grep nqx_DIR "$scratch/cmake/CMakeCache.txt")"
cmake --build "$scratch/cmake" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; fail "the consumer does not build"; }
run_consumer find_package "$scratch/cmake/spectra"
printf 'include("%s")\nmessage("${PACKAGE_VERSION}")\n' "$libdir/cmake/nqx/nqxConfigVersion.cmake" >"$scratch/version.cmake"
[ "$(cmake -P "$scratch/version.cmake" 2>&1)" = "$version" ] || fail "nqxConfigVersion.cmake gives another version"

# The Python module from there, with its version and the entry points and
# console scripts that pyproject.toml declares, on a file the packaged
# 270TONQX wrote.
if [ -n "$python" ]; then
  site=$root/usr/lib/python3/dist-packages
  (cd "$scratch/run" && PYTHONPATH=$site "$python" "$source/python/tests/check_distribution.py" \
    "$site" "$version" "$source/pyproject.toml" "$bin" power.nqx "#!/usr/bin/python3") ||
    fail "the packaged module fails the checks above"
fi

# Installed for real, imported as root and purged, the module leaves nothing
# behind: no __pycache__ of the import, no folder. Only as root, where dpkg
# can install, and where no python3-nqx is installed already; one such run
# at a time on the machine.
if [ -n "$python" ] && [ "$(id -u)" = 0 ] && [ "$python" = /usr/bin/python3 ] &&
   ! dpkg-query -W -f='${Status}' python3-nqx 2>/dev/null | grep -q installed; then
  (
    flock 9
    purge() { dpkg --purge python3-nqx >"$scratch/purge.log" 2>&1; }
    trap purge EXIT
    DEBIAN_FRONTEND=noninteractive dpkg -i "$(deb python3-nqx)" >"$scratch/install.log" 2>&1 ||
      { cat "$scratch/install.log"; exit 1; }
    compiled=$(find /usr/lib/python3/dist-packages/nqx -name '*.pyc' | wc -l)
    [ "$compiled" -gt 0 ] || { echo "nothing byte-compiled on install"; exit 1; }
    (cd / && /usr/bin/python3 -c 'import nqx, nqx.archive') || exit 1
    purge || { cat "$scratch/purge.log"; exit 1; }
    trap - EXIT
    left=$(find /usr/lib/python3/dist-packages -maxdepth 1 -name 'nqx*' -print)
    [ -z "$left" ] || { echo "left after the purge: $left"; grep -i "not empty" "$scratch/purge.log"; exit 1; }
    ! grep -qi "not empty" "$scratch/purge.log" || { cat "$scratch/purge.log"; exit 1; }
    echo "package: python3-nqx installed, imported, purged: nothing left"
  ) 9>/tmp/nqx-package-test.lock || fail "installing, importing and purging python3-nqx leaves something (see above)"
fi

# The man pages, also through the lower-case names.
if command -v man >/dev/null; then
  pages=(270TONQX 270tonqx 10TONQX 10tonqx nqxdump)
  [ -z "$python" ] || pages+=(nqx-archive nqx-export)
  for page in "${pages[@]}"; do
    MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 | grep -q '^NAME' || fail "man page $page does not render"
  done
fi
echo "package: $made"

#!/usr/bin/env bash
# Installs the build tree under a scratch prefix and builds a small host
# against it twice, through the CMake package and through pkg-config; both
# hosts must run from the prefix alone. The release's numbers must agree:
# the headers' version macros, pkg-config's and the CMake package's version,
# the library's file name and soname, its symbol version node and the media
# module's folder. Only the library's own interface is exported, and the
# headers' old paths still compile, saying where their contents went.
#   install_test.sh BUILD_DIR HOST_SOURCE_DIR
set -euo pipefail
build=${1:?build folder}
source=${2:?host source folder}
work=$(mktemp -d /tmp/ekvane-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "$*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir=$(find "$prefix" -name 'libekvane.so' -printf '%h\n' | head -1)
[ -n "$libdir" ] || fail "no library under the prefix"
empty=$(find "$prefix" -type d -empty)
[ -z "$empty" ] || fail "empty folders installed: $empty"

echo "== find_package(ekvane CONFIG REQUIRED)"
cmake -S "$source" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" \
  || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake-host" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
"$work/cmake-host/host" | tee "$work/cmake-host.out"
# shellcheck disable=SC2034
read -r ok version numbers abi <"$work/cmake-host.out"
[ "$version" = "$numbers" ] || fail "version string $version, numbers $numbers"
IFS=. read -r major minor patch <<<"$version"
# While the major version is 0 each minor version is an ABI of its own.
if [ "$major" = 0 ]; then want_abi=$major.$minor; else want_abi=$major; fi
[ "$abi" = "$want_abi" ] || fail "ABI version $abi for version $version (expected $want_abi)"
package_version=$(cat "$work/cmake-host/package-version")
[ "$package_version" = "$version" ] || fail "the CMake package is $package_version, the headers $version"

echo "== the CMake package refuses a version of another ABI"
if [ "$major" = 0 ] && [ "$minor" -gt 0 ]; then
  other=0.$((minor - 1))
else
  other=$((major - 1)).0
fi
if cmake -S "$source" -B "$work/cmake-other" -DCMAKE_PREFIX_PATH="$prefix" \
     -DEKVANE_WANTED="$other" >"$work/configure-other.log" 2>&1; then
  fail "find_package(ekvane $other) accepted version $version"
fi
cmake -S "$source" -B "$work/cmake-same" -DCMAKE_PREFIX_PATH="$prefix" \
  -DEKVANE_WANTED="$abi" >"$work/configure-same.log" 2>&1 \
  || { cat "$work/configure-same.log"; fail "find_package(ekvane $abi) refused version $version"; }

echo "== pkg-config ekvane"
# Only the prefix's own file is read.
export PKG_CONFIG_LIBDIR="$libdir/pkgconfig:$(pkg-config --variable pc_path pkg-config)"
flags=$(pkg-config --cflags --libs ekvane)
pc_version=$(pkg-config --modversion ekvane)
[ "$pc_version" = "$version" ] || fail "pkg-config says $pc_version, the headers $version"
# shellcheck disable=SC2086
c++ -std=c++17 "$source/host.cpp" -o "$work/pc-host" $flags -Wl,-rpath,"$libdir"
"$work/pc-host" | tee "$work/pc-host.out"
cmp -s "$work/cmake-host.out" "$work/pc-host.out" || fail "the two hosts differ"

# Neither host may have reached the build tree.
for host in "$work/cmake-host/host" "$work/pc-host"; do
  if ldd "$host" | grep -q "$build"; then
    fail "$host loads the library from the build tree"
  fi
done

echo "== the library file, its soname and the media module of ABI $abi"
[ -f "$libdir/libekvane.so.$version" ] || fail "no libekvane.so.$version"
soname=$(readelf -d "$libdir/libekvane.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libekvane.so.$abi" ] || fail "soname $soname, expected libekvane.so.$abi"
[ -f "$libdir/ekvane-$abi/libekvane-media.so" ] || fail "no media module in $libdir/ekvane-$abi/"
[ ! -e "$libdir/libekvane-media.so" ] || fail "a media module of no ABI's folder beside the library"
needed=$(readelf -d "$work/pc-host")
grep -q "Shared library: \[libekvane.so.$abi\]" <<<"$needed" || fail "the host does not ask for libekvane.so.$abi"

echo "== the exported symbols"
nm -D --defined-only "$libdir/libekvane.so" | awk '{print $3}' >"$work/symbols"
echo "$(wc -l <"$work/symbols") exported symbols"
# Outside the version node EKVANE_<abi> only the node's own name stands.
grep -v -e "@@EKVANE_$abi\$" -e "^EKVANE_$abi\$" "$work/symbols" >"$work/unversioned" &&
  { head "$work/unversioned"; fail "symbols outside the node EKVANE_$abi"; }
# The standard library's template instances (std::, __gnu_cxx::, their
# vtables, type information, static locals and guards) stay inside.
std_names='^_Z(T[VIS]|GV|Th[^_]*_|Tv[^_]*_[^_]*_|TH|TW)?Z?N?[KVRO]*(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)'
grep -E "$std_names" "$work/symbols" >"$work/std" &&
  { c++filt <"$work/std" | head; fail "$(wc -l <"$work/std") instances of the standard library exported"; }
nm -D --defined-only "$libdir/ekvane-$abi/libekvane-media.so" | awk '{print $3}' >"$work/module-symbols"
[ "$(cat "$work/module-symbols")" = EKMediaModuleCalls ] ||
  { head "$work/module-symbols"; fail "the media module exports more than its entry"; }

echo "== the headers' old paths"
cat >"$work/oldpaths.cpp" <<'UNIT'
#include "driver/camapienums.h"
#include "notify/ekmsgsender.h"
int main()
{
    VIDEO_TYPE type = VIDEO_TYPE_MJPEG;
    EKMsgSender* sender = nullptr;
    return (type == VIDEO_TYPE_MJPEG && sender == nullptr) ? 0 : 1;
}
UNIT
# shellcheck disable=SC2086
c++ -std=c++17 -Wall -Wextra -Werror -c "$work/oldpaths.cpp" -o "$work/oldpaths.o" \
  $(pkg-config --cflags ekvane) 2>"$work/oldpaths.log" || { cat "$work/oldpaths.log"; exit 1; }
for moved in foundation/camapienums.h foundation/ekmsgsender.h; do
  grep -q "include \"$moved\"" "$work/oldpaths.log" ||
    { cat "$work/oldpaths.log"; fail "the old path does not say it moved to $moved"; }
done
echo "ok"

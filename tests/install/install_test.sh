#!/usr/bin/env bash
# Installs the build tree under a scratch prefix and builds a small host
# against it twice, through the CMake package and through pkg-config; both
# hosts must run from the prefix alone.
#   install_test.sh BUILD_DIR HOST_SOURCE_DIR
set -euo pipefail
build=${1:?build folder}
source=${2:?host source folder}
work=$(mktemp -d /tmp/ekvane-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir=$(find "$prefix" -name 'libekvane.so' -printf '%h\n' | head -1)
[ -n "$libdir" ] || { echo "no library under the prefix" >&2; exit 1; }
[ -f "$libdir/libekvane-media.so" ] || { echo "no media module beside the library" >&2; exit 1; }

echo "== find_package(ekvane CONFIG REQUIRED)"
cmake -S "$source" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" \
  || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake-host" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
"$work/cmake-host/host"

echo "== pkg-config ekvane"
# Only the prefix's own file is read.
flags=$(PKG_CONFIG_LIBDIR="$libdir/pkgconfig:$(pkg-config --variable pc_path pkg-config)" \
  pkg-config --cflags --libs ekvane)
# shellcheck disable=SC2086
c++ -std=c++17 "$source/host.cpp" -o "$work/pc-host" $flags -Wl,-rpath,"$libdir"
"$work/pc-host"

# Neither host may have reached the build tree.
for host in "$work/cmake-host/host" "$work/pc-host"; do
  if ldd "$host" | grep -q "$build"; then
    echo "$host loads the library from the build tree" >&2
    exit 1
  fi
done

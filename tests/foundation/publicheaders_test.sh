#!/usr/bin/env bash
# Every installed header compiles alone, and refuses a host built without
# 64-bit time and file offsets on a 32-bit system (platform/ekabi.h).
#   publicheaders_test.sh SOURCE_DIR NATIVE_INCLUDES CROSS_CXX SYSROOT CROSS_INCLUDES
# The include lists are ;-separated. Natively (NATIVE_INCLUDES given) each
# header compiles with and without the flags (on a 64-bit system they change
# nothing) and reaches the guard. Where the armhf cross compiler and its
# sysroot are there, each header compiled for armhf without the flags fails
# with the message naming them, and compiles with them.
set -euo pipefail
src=${1:?source folder}
native_includes=${2:-}
cross_cxx=${3:-}
sysroot=${4:-}
cross_includes=${5:-}
flags="-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64"
work=$(mktemp -d /tmp/ekvane-headers-XXXXXX)
trap 'rm -rf "$work"' EXIT

cd "$src"
folders="platform foundation camera catalogue driver drivers stream detect event service notify ptz view access"
# shellcheck disable=SC2086
find $folders -name '*.h' | sort >"$work/headers"
[ -s "$work/headers" ] || { echo "no headers found" >&2; exit 1; }
echo "$(wc -l <"$work/headers") headers"

as_flags() {
  local list=$1 prefix=$2 out="" dir
  IFS=';' read -ra dirs <<<"$list"
  for dir in "${dirs[@]}"; do
    [ -n "$dir" ] && out+=" -I$prefix$dir"
  done
  echo "$out"
}

# One header: the checks of a mode; prints the header's name when one fails.
cat >"$work/one.sh" <<'ONE'
#!/usr/bin/env bash
mode=$1 header=$2 cxx=$3 includes=$4 flags=$5 src=$6 log=$7/$(echo "$2" | tr / _)
unit="#include \"$header\""
compile() { echo "$unit" | $cxx -std=c++17 -fsyntax-only -x c++ -I"$src" $includes "$@" - >"$log" 2>&1; }
case $mode in
  native)
    # -H lists every header read, the guard among them.
    compile $flags -H || { echo "$header: does not compile"; cat "$log"; exit 1; }
    grep -q 'platform/ekabi\.h$' "$log" || { echo "$header: does not include platform/ekabi.h"; exit 1; }
    ;;
  cross)
    # The guard comes first in every header: its error ends the compile.
    if compile -Wfatal-errors; then echo "$header: compiles for armhf without the flags"; exit 1; fi
    grep -q -- '-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64' "$log" ||
      { echo "$header: fails for armhf without naming the flags"; cat "$log"; exit 1; }
    compile $flags || { echo "$header: does not compile for armhf with the flags"; cat "$log"; exit 1; }
    ;;
esac
ONE
chmod +x "$work/one.sh"
mkdir -p "$work/logs"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
failed=0
if [ -n "$native_includes" ]; then
  echo "== native"
  # The flags change nothing on a 64-bit system, so the guard lets a host
  # built without them pass there.
  if [ "$(getconf LONG_BIT)" = 64 ]; then
    echo '#include "platform/ekabi.h"' | "${CXX:-c++}" -std=c++17 -fsyntax-only -x c++ -I"$src" - ||
      { echo "the guard refuses a 64-bit host built without the flags"; failed=1; }
  fi
  xargs -P "$jobs" -I{} "$work/one.sh" native {} "${CXX:-c++}" "$(as_flags "$native_includes" "")" \
    "$flags" "$src" "$work/logs" <"$work/headers" || failed=1
fi
if [ -n "$cross_cxx" ] && command -v "$cross_cxx" >/dev/null && [ -d "$sysroot/usr/include" ]; then
  echo "== armhf"
  xargs -P "$jobs" -I{} "$work/one.sh" cross {} "$cross_cxx --sysroot=$sysroot" \
    "$(as_flags "$cross_includes" "")" "$flags" "$src" "$work/logs" <"$work/headers" || failed=1
else
  echo "== armhf: no cross compiler or sysroot here; left out"
fi
exit $failed

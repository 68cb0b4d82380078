#!/usr/bin/env bash
# The ABI check of scripts/abi on small libraries: a stored dump of one, then
# a table of changed libraries against it, each with the verdict and the
# line the check must give.
#   abicheck_test.sh SOURCE_DIR
set -euo pipefail
src=${1:?source folder}
work=$(mktemp -d /tmp/ekvane-abicheck-XXXXXX)
trap 'rm -rf "$work"' EXIT

# make_library NAME SONAME HEADER SOURCE: a library and its headers folder.
make_library() {
  mkdir -p "$work/$1/include"
  printf '%s\n' "$3" >"$work/$1/include/rec.h"
  printf '#include "rec.h"\n%s\n' "$4" >"$work/$1/rec.cpp"
  c++ -std=c++17 -g -O2 -shared -fPIC -Wl,-soname,"$2" -I"$work/$1/include" \
    "$work/$1/rec.cpp" -o "$work/$1/librec.so"
}

header='struct Rec { int id; };
int RecId(const Rec* rec);'
source='int RecId(const Rec* rec) { return rec->id; }'
make_library stored librec.so.0.1 "$header" "$source"
"$src/scripts/abi" --dump "$work/stored/librec.so" "$work/stored/include" "$work/stored.abi"

# name | soname | header | source | exit status | line of the verdict
cases=(
  "unchanged|librec.so.0.1|$header|$source|0|keeps the stored ABI$"
  "a function added|librec.so.0.1|$header
int RecNext(int id);|$source
int RecNext(int id) { return id + 1; }|0|adds to it"
  "a member added|librec.so.0.1|struct Rec { int id; int kind; };
int RecId(const Rec* rec);|int RecId(const Rec* rec) { return rec->id + rec->kind; }|1|breaks the stored ABI"
  "a function removed|librec.so.0.1|struct Rec { int id; };|int RecOther() { return 0; }|1|breaks the stored ABI"
  "a member added under a new soname|librec.so.0.2|struct Rec { int id; int kind; };
int RecId(const Rec* rec);|int RecId(const Rec* rec) { return rec->id + rec->kind; }|0|a new ABI"
)
failed=0
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r -d '' name soname head body want line <<<"$row" || true
  line=${line%$'\n'}
  n=$((n + 1))
  make_library "case$n" "$soname" "$head" "$body"
  rc=0
  "$src/scripts/abi" --against "$work/stored.abi" "$work/case$n/librec.so" "$work/case$n/include" \
    >"$work/case$n.log" 2>&1 || rc=$?
  if [ "$rc" != "$want" ] || ! grep -qE "$line" "$work/case$n.log"; then
    echo "FAILED $name: exit $rc (expected $want), expected a line matching \"$line\":"
    cat "$work/case$n.log"
    failed=1
  else
    echo "ok $name: $(tail -1 "$work/case$n.log")"
  fi
done
exit $failed

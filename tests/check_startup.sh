#!/usr/bin/env bash
# Checks that nothing of the programs' own code runs before main (no object
# carries a static initializer) and that the programs load no C++ runtime
# library. Arguments: the object files, then "--", then the programs.
set -u
status=0
# A tool that is missing or fails, or a file that is not there, is a failed
# check, never a passed one.
run() {
  local output
  if [ ! -f "${*: -1}" ]; then
    echo "cannot check: no file ${*: -1}" >&2
    exit 2
  fi
  if ! output=$("$@" 2>&1); then
    echo "cannot check: $* failed: $output" >&2
    exit 2
  fi
  printf '%s\n' "$output"
}
objects=0
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  sections=$(run readelf -SW "$1") || exit 2
  if grep -Eq '\.(init_array|ctors|preinit_array)' <<<"$sections"; then
    echo "static initializer in $1"
    status=1
  fi
  objects=$((objects + 1))
  shift
done
[ "$#" -gt 1 ] && [ "$objects" -gt 0 ] || { echo "usage: $0 OBJECT... -- PROGRAM..." >&2; exit 2; }
shift
for program in "$@"; do
  dynamic=$(run readelf -dW "$program") || exit 2
  if grep -q 'NEEDED.*libstdc++' <<<"$dynamic"; then
    echo "$program loads the C++ runtime library"
    status=1
  fi
done
exit "$status"

#!/usr/bin/env bash
# Checks that nothing of the programs' own code runs before main (no object
# carries a static initializer) and that the programs need exactly two
# libraries, the OpenMP runtime and the C library: no C++ runtime library,
# nor any other, each of which costs start-up work in every run. Arguments:
# the object files, then "--", then the programs.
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
if [ "$#" -lt 2 ] || [ "$objects" -eq 0 ]; then
  echo "usage: $0 OBJECT... -- PROGRAM..." >&2
  exit 2
fi
shift
for program in "$@"; do
  dynamic=$(run readelf -dW "$program") || exit 2
  needed=$(sed -nE 's/.*\(NEEDED\).*\[(.*)\]$/\1/p' <<<"$dynamic" | LC_ALL=C sort | tr '\n' ' ')
  if ! [[ $needed =~ ^libc\.so\.[0-9]+\ libgomp\.so\.[0-9]+\ $ ]]; then
    echo "$program needs ${needed:-no library }where it should need libgomp and libc only"
    status=1
  fi
done
exit "$status"

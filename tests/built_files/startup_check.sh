#!/usr/bin/env bash
# Checks that nothing of the programs' own code runs before main (no object
# carries a static initializer) and that the programs need exactly two
# libraries, the OpenMP runtime and the C library: no C++ runtime library,
# nor any other, each of which costs start-up work in every run. Arguments:
# the object files, then "--", then the programs.
set -u
# shellcheck source-path=SCRIPTDIR source=common.sh
source "${BASH_SOURCE[0]%/*}/common.sh" || exit 2
usage="OBJECT... -- PROGRAM..."
objects=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  objects+=("$1")
  shift
done
[ "$#" -eq 0 ] || shift
require_files "$usage" "${objects[@]}"
require_files "$usage" "$@"
for object in "${objects[@]}"; do
  sections=$(run readelf -SW "$object") || exit 2
  if grep -Eq '\.(init_array|ctors|preinit_array)' <<<"$sections"; then
    echo "static initializer in $object"
    status=1
  fi
done
for program in "$@"; do
  dynamic=$(run readelf -dW "$program") || exit 2
  needed=$(sed -nE 's/.*\(NEEDED\).*\[(.*)\]$/\1/p' <<<"$dynamic" | LC_ALL=C sort | tr '\n' ' ')
  if ! [[ $needed =~ ^libc\.so\.[0-9]+\ libgomp\.so\.[0-9]+\ $ ]]; then
    echo "$program needs ${needed:-no library }where it should need libgomp and libc only"
    status=1
  fi
done
exit "$status"

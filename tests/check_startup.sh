#!/usr/bin/env bash
# Checks that nothing of the programs' own code runs before main (no object
# carries a static initializer) and that the programs load no C++ runtime
# library. Arguments: the object files, then "--", then the programs.
set -u
status=0
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  if readelf -SW "$1" | grep -Eq '\.(init_array|ctors|preinit_array)'; then
    echo "static initializer in $1"
    status=1
  fi
  shift
done
shift
for program in "$@"; do
  if readelf -dW "$program" | grep -q 'NEEDED.*libstdc++'; then
    echo "$program loads the C++ runtime library"
    status=1
  fi
done
exit "$status"

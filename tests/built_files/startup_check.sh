#!/usr/bin/env bash
# Checks that nothing of the programs' own code runs before main (no object
# carries a static initializer) and that the programs need exactly two
# libraries, the OpenMP runtime and the C library: no C++ runtime library,
# nor any other, each of which costs start-up work in every run. So that no
# object goes unchecked, every symbol that a program defines for others to
# link to must be defined in one of the objects given with it: the C
# library's start-up files, which the link adds, define only names reserved
# to the implementation (an underscore, then anything but the Z of a C++
# name). A link-time optimised build makes every symbol of the programs'
# own local but main, so there this sees the object with main alone.
# Arguments: for each program, its file and then its objects, programs
# parted by "--".
set -u
# shellcheck source-path=SCRIPTDIR source=common.sh
source "${BASH_SOURCE[0]%/*}/common.sh" || exit 2
usage="PROGRAM OBJECT... [-- PROGRAM OBJECT...]..."

# The arguments, and where each program's group of them starts: group g
# is arguments[starts[g]] up to the "--" before arguments[starts[g + 1]].
arguments=("$@" --) starts=(0)
for index in "${!arguments[@]}"; do
  [ "${arguments[index]}" != "--" ] || starts+=($((index + 1)))
done
groups=$((${#starts[@]} - 1))
# Sets `group` to the files of group $1, after checking that it has a
# program and at least one object and that each is there.
take_group() {
  local from=${starts[$1]}
  group=("${arguments[@]:from:${starts[$1 + 1]} - from - 1}")
  [ "${#group[@]}" -ge 2 ] || { echo "usage: $0 $usage" >&2; exit 2; }
  require_files "$usage" "${group[@]}"
}
for ((g = 0; g < groups; g++)); do take_group "$g"; done

checked=" "
check_group() {
  local program=$1 object sections tables="" symbols unseen
  shift
  for object in "$@"; do
    symbols=$(run readelf -sW "$object") || exit 2
    tables+=$symbols$'\n'
    case "$checked" in *" $object "*) continue ;; esac
    checked+="$object "
    sections=$(run readelf -SW "$object") || exit 2
    if grep -Eq '\.(init_array|ctors|preinit_array)' <<<"$sections"; then
      echo "static initializer in $object"
      status=1
    fi
  done
  # The program's symbols for others to link to, less those that any of its
  # objects defines, from readelf's columns: Type, Bind, Vis, Ndx, Name.
  symbols=$(run readelf -sW "$program") || exit 2
  unseen=$(run awk '
    /^=== the program$/ { program = 1; next }
    NF < 8 || $7 == "UND" { next }
    !program { given[$8]; next }
    ($4 == "FUNC" || $4 == "OBJECT") && $5 != "LOCAL" && $6 == "DEFAULT" && $7 != "ABS" &&
      $8 !~ /@/ && $8 !~ /^_[^Z]/ && !($8 in given) { print $8 }' \
    <<<"$tables=== the program"$'\n'"$symbols") || exit 2
  if [ -n "$unseen" ]; then
    mapfile -t unseen <<<"$unseen"
    echo "$program defines ${#unseen[@]} symbols that no object given with it defines," \
      "such as ${unseen[0]}"
    status=1
  fi
  # Every program of g++'s needs libc, which its start-up file calls, so no
  # fixture lacks libc alone; the others each add or lack one library.
  dynamic=$(run readelf -dW "$program") || exit 2
  needed=$(sed -nE 's/.*\(NEEDED\).*\[(.*)\]$/\1/p' <<<"$dynamic" | LC_ALL=C sort | tr '\n' ' ')
  if ! [[ $needed =~ ^libc\.so\.[0-9]+\ libgomp\.so\.[0-9]+\ $ ]]; then
    echo "$program needs ${needed:-no library }where it should need libgomp and libc only"
    status=1
  fi
}

for ((g = 0; g < groups; g++)); do
  take_group "$g"
  check_group "${group[@]}"
done
exit "$status"

#!/usr/bin/env bash
# Checks that the summation loop, with the record writer inline in it, calls
# no library function but the two runtime queries (a hardened build must not
# turn its small copies into checked-copy calls). A link-time optimised
# build inlines the loop into the function that the parallel region runs,
# so both are looked at, with every function of the programs' own that they
# call or jump to, a conditional jump included (as into a function's cold
# part), except the slow paths: the functions that the code places in the
# section `slow_path` (records/slow_path.h), which may call the C library.
# Only an optimised build can pass: without optimisation nothing is inline.
# Arguments: the programs.
set -u
# shellcheck source-path=SCRIPTDIR source=common.sh
source "${BASH_SOURCE[0]%/*}/common.sh" || exit 2
require_files "PROGRAM..." "$@"
loop_symbol=$(run grep -vE '^(#|$)' "${BASH_SOURCE[0]%/*}/loop_symbol") || exit 2
# A call or a jump, conditional ones too, up to the name of its target.
branch='\b(call|j[a-z]+)[[:space:]]+[0-9a-f]+ <'
for program in "$@"; do
  symbols=$(run readelf -sW "$program") || exit 2
  # The slow paths: the functions in the section slow_path, by its index.
  sections=$(run readelf -SW "$program") || exit 2
  slow_section=$(sed -nE 's/^ *\[ *([0-9]+)\] slow_path .*/\1/p' <<<"$sections")
  slow_paths=" "
  if [ -n "$slow_section" ]; then
    slow_paths+=$(awk -v section="$slow_section" '$4 == "FUNC" && $7 == section { print $8 }' \
      <<<"$symbols" | tr '\n' ' ')
  fi
  # The loop and the region functions, and every function of the program
  # that they branch to but the slow paths. The loop is looked at by its name
  # too, since a region may reach it through a pointer.
  pending=$(awk '$4 == "FUNC" { print $8 }' <<<"$symbols" |
    grep -E "^$loop_symbol\$|"'\._omp_fn\.[0-9]+$' | sort -u)
  looked_at=" "
  loop=""
  while [ -n "$pending" ]; do
    function=${pending%%$'\n'*}
    [ "$function" = "$pending" ] && pending="" || pending=${pending#*$'\n'}
    case "$looked_at" in *" $function "*) continue ;; esac
    looked_at+="$function "
    code=$(run objdump -d --no-show-raw-insn --disassemble="$function" "$program") || exit 2
    loop+=$code$'\n'
    # A branch inside a function names its target <function+offset>: a
    # function's cold part is entered at several, and at its start too, so no
    # fixture shows one that is reached at an offset alone.
    callees=$(grep -oE "$branch"'[^>@]*>' <<<"$code" |
      sed -E 's/.*<([^>+]*)(\+0x[0-9a-f]+)?>$/\1/' | sort -u)
    for callee in $callees; do
      case "$slow_paths" in *" $callee "*) continue ;; esac
      pending+=${pending:+$'\n'}$callee
    done
  done
  grep -q 'omp_get_thread_num@plt' <<<"$loop" || fail "$program" "no summation loop found to check"
  calls=$(grep -oE "$branch"'[^>]*@plt>' <<<"$loop" |
    grep -oE '<[^>]*>' | sort -u |
    grep -vE '^<(omp_get_num_threads|omp_get_thread_num|__stack_chk_fail)@plt>$')
  [ -z "$calls" ] || fail "$program" "the summation loop calls library functions: ${calls//$'\n'/ }"
done
exit "$status"

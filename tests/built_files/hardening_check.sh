#!/usr/bin/env bash
# Checks that the programs are built hardened: position-independent,
# relocations bound at start-up and then read-only, stack-protected, and
# with control-flow protection, which marks each function that is reached
# through a pointer (main, and the functions that a parallel region runs)
# with an end-branch instruction at its entry. Arguments: the programs.
set -u
# shellcheck source-path=SCRIPTDIR source=common.sh
source "${BASH_SOURCE[0]%/*}/common.sh" || exit 2
require_files "PROGRAM..." "$@"
for program in "$@"; do
  dynamic=$(run readelf -dW "$program") || exit 2
  grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$program" "not position-independent"
  # Either mark of binding at start-up will do: the linker writes both for
  # -z now and neither without it, so no fixture can carry one alone.
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$program" "not bound at start-up"
  segments=$(run readelf -lW "$program") || exit 2
  grep -q GNU_RELRO <<<"$segments" || fail "$program" "no read-only relocations"
  symbols=$(run readelf -sW "$program") || exit 2
  grep -q __stack_chk_fail <<<"$symbols" || fail "$program" "no stack protector"
  entries=$(awk '$4 == "FUNC" { print $8 }' <<<"$symbols" |
    grep -E '^main$|\._omp_fn\.[0-9]+$' | sort -u)
  [ -n "$entries" ] || fail "$program" "no main or region function found to check"
  for function in $entries; do
    code=$(run objdump -d --no-show-raw-insn --disassemble="$function" "$program") || exit 2
    first=$(awk -v entry="<$function>:" '$2 == entry { getline; print $2; exit }' <<<"$code")
    [ "$first" = endbr64 ] ||
      fail "$program" "no control-flow protection: $function starts with ${first:-nothing}"
  done
done
exit "$status"

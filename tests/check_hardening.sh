#!/usr/bin/env bash
# Checks that the programs are built hardened: position-independent,
# relocations bound at start-up and then read-only, stack-protected, and
# that the summation loop, with the record writer inline in it, calls no
# library function but the two runtime queries (a hardened build must not
# turn its small copies into checked-copy calls). Arguments: the programs.
set -u
status=0
fail() {
  echo "$1: $2"
  status=1
}
for program in "$@"; do
  dynamic=$(readelf -dW "$program")
  grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$program" "not position-independent"
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$program" "not bound at start-up"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "$program" "no read-only relocations"
  readelf -sW "$program" | grep -q __stack_chk_fail || fail "$program" "no stack protector"
  loop=$(objdump -d --no-show-raw-insn --disassemble=_Z14summation_loopPv "$program")
  grep -q 'omp_get_thread_num@plt' <<<"$loop" || fail "$program" "no summation loop found to check"
  calls=$(grep -oE 'call.*<[^>]*@plt>' <<<"$loop" | grep -oE '<[^>]*>' | sort -u |
    grep -vE '^<(omp_get_num_threads|omp_get_thread_num|__stack_chk_fail)@plt>$')
  [ -z "$calls" ] || fail "$program" "the summation loop calls library functions: "$calls
done
exit "$status"

#!/usr/bin/env bash
# Checks that the programs are built hardened: position-independent,
# relocations bound at start-up and then read-only, stack-protected.
# Arguments: the programs.
set -u
# shellcheck source-path=SCRIPTDIR source=check_common.sh
source "${BASH_SOURCE[0]%/*}/check_common.sh" || exit 2
for program in "$@"; do
  dynamic=$(run readelf -dW "$program") || exit 2
  grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$program" "not position-independent"
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$program" "not bound at start-up"
  segments=$(run readelf -lW "$program") || exit 2
  grep -q GNU_RELRO <<<"$segments" || fail "$program" "no read-only relocations"
  symbols=$(run readelf -sW "$program") || exit 2
  grep -q __stack_chk_fail <<<"$symbols" || fail "$program" "no stack protector"
done
exit "$status"

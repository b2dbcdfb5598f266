#!/usr/bin/env bash
# What the checks of the built programs share: findings, and tools run so
# that one missing or failing is a failed check (status 2), never a passed
# one. Sourced by a check with the programs as its arguments.
# The check's exit status, which it reads at its end.
# shellcheck disable=SC2034
status=0
fail() {
  echo "$1: $2"
  status=1
}
run() {
  local output
  if ! output=$("$@" 2>&1); then
    echo "cannot check: $* failed: $output" >&2
    exit 2
  fi
  printf '%s\n' "$output"
}
[ "$#" -gt 0 ] || { echo "usage: $0 PROGRAM..." >&2; exit 2; }
for program in "$@"; do
  [ -f "$program" ] || { echo "cannot check: no file $program" >&2; exit 2; }
done

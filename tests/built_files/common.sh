#!/usr/bin/env bash
# What the checks of the built files share: findings, and tools and files
# that are missing or failing made a failed check (status 2), never a passed
# one. Sourced by each check, which then names its own files with
# require_files.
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
# Stops the check unless it was given at least one file to look at and each
# is there; `usage` is what the check takes, for the message.
require_files() {
  local usage=$1 file
  shift
  [ "$#" -gt 0 ] || { echo "usage: $0 $usage" >&2; exit 2; }
  for file in "$@"; do
    [ -f "$file" ] || { echo "cannot check: no file $file" >&2; exit 2; }
  done
}

#!/usr/bin/env bash
# Shows that repeated_runs reports a failing program: run on a fixture that
# fails in one way each (tests/fixtures/failing_program.cc), it must end with
# status 1, the failed run's reason and the line that replays it; on a sound
# one with status 0, and with status 77, a skip, when the team never starts.
# Arguments: repeated_runs, then the fixture.
set -u
repeated_runs=$1 fixture=$2
failures=0
while read -r fault want pattern; do
  [ "$fault" = - ] && fault=""
  output=$(FAILING_PROGRAM_FAULT=$fault "$repeated_runs" 7 3 60 "$fixture" 2>&1)
  status=$?
  replay="seed 7: replay with $repeated_runs 7 1 60 $fixture"
  if [ "$status" -ne "$want" ] || ! grep -Eq -- "$pattern" <<<"$output" ||
    { [ "$want" -eq 1 ] && [ "$(tail -n 1 <<<"$output")" != "$replay" ]; }; then
    echo "FAILED: ${fault:-a sound program} gave status $status, not $want with /$pattern/" \
      "(and the replay line for status 1):"
    printf '%s\n' "$output" | head -n 5
    failures=$((failures + 1))
  fi
done <<TABLE
- 0 ^3 runs, every output whole and right
wrong_sum 1 ^run 1: .* on [0-9]+ threads: line 501 .* below 125250,
status 1 ^run 1: .* on [0-9]+ threads: exit 3, standard error: $
signal 1 ^run 1: .* on [0-9]+ threads: killed by signal 6,
error 1 ^run 1: .* on [0-9]+ threads: standard error: a line of its own$
not_started 77 ^skipped: in 3 runs the machine could not start the team$
TABLE
[ "$failures" -eq 0 ] || exit 1
echo "repeated_runs fails, with its reason and replay line, on each failing program"

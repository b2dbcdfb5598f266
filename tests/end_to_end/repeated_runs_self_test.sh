#!/usr/bin/env bash
# Shows that repeated_runs reports a failing program: run on a fixture that
# fails in one way each (tests/fixtures/failing_program.cc), it must end with
# status 1, the failed run's reason and the line that replays it; on a sound
# one with status 0, and with status 77, a skip, when the team never starts,
# in every run or in one. Rows that name two programs, a sound one and a
# failing one, fail unless it runs each in turn. Its draw of teams must
# hold the large ones besides the small.
# Arguments: repeated_runs, then the fixture.
set -u
repeated_runs=$1 fixture=$2
wrappers=$(mktemp -d)
trap 'rm -rf "$wrappers"' EXIT
failures=0

# The fixture with one fault, as a program of its own; `-` is the fixture
# without a fault.
program() {
  if [ "$1" = - ]; then
    echo "$fixture"
    return
  fi
  printf '#!/bin/sh\nFAILING_PROGRAM_FAULT=%s exec "%s" "$@"\n' "$1" "$fixture" >"$wrappers/$1"
  chmod +x "$wrappers/$1"
  echo "$wrappers/$1"
}

# Whether repeated_runs, ending with `status` and printing `output`, did
# what a row expects: status `want`, a line matching `pattern` and, for
# status 1, `replay` as its last line.
as_expected() {
  local status=$1 output=$2 want=$3 pattern=$4 replay=$5
  [ "$status" -eq "$want" ] && grep -Eq -- "$pattern" <<<"$output" &&
    { [ "$want" -ne 1 ] || [ "$(tail -n 1 <<<"$output")" = "$replay" ]; }
}

# The judgement above must not pass a run that differs from the row in its
# status, its reason or its replay line, and must pass one that does not.
failed_run=$(printf 'seed 7\nrun 2: p on 4 threads: index repeated\nseed 7: replay with r 7 2 60 p')
if as_expected 0 "$failed_run" 1 'index repeated' "seed 7: replay with r 7 2 60 p" ||
  as_expected 1 "$failed_run" 1 'not a progress record' "seed 7: replay with r 7 2 60 p" ||
  as_expected 1 "$failed_run" 1 'index repeated' "seed 7: replay with r 7 1 60 p" ||
  as_expected 1 "$failed_run" 1 'index repeated' "seed 7: replay with r 7 2 60 p q" ||
  as_expected 77 "seed 7" 77 '^skipped: ' "" ||
  ! as_expected 1 "$failed_run" 1 '^run 2: .*index repeated$' "seed 7: replay with r 7 2 60 p"; then
  echo "FAILED: the self-test cannot tell a row that repeated_runs fulfils from one it does not"
  exit 1
fi

# Runs repeated_runs for three runs on the programs named by `faults`
# (comma-separated, one program each), with nothing on standard input; true
# when it did what the row expects, with the replay line of the runs up to
# `run`. Otherwise says how it differed.
row_passes() {
  local faults=$1 want=$2 run=$3 pattern=$4 fault
  local programs=()
  IFS=, read -r -a names <<<"$faults"
  for fault in "${names[@]}"; do programs+=("$(program "$fault")"); done
  local output status
  output=$("$repeated_runs" 7 3 60 "${programs[@]}" </dev/null 2>&1)
  status=$?
  if ! as_expected "$status" "$output" "$want" "$pattern" \
    "seed 7: replay with $repeated_runs 7 $run 60 ${programs[*]}"; then
    echo "FAILED: $faults gave status $status, not $want with /$pattern/" \
      "(and the replay line for status 1):"
    printf '%s\n' "$output" | head -n 5
    return 1
  fi
}

# Seed 7 draws 61 threads for run 1, so thread 0's block holds 0 and 1, and
# only the static blocks tell a run that shows 1 before 0 wrong.
while read -r faults want run pattern; do
  row_passes "$faults" "$want" "$run" "$pattern" || failures=$((failures + 1))
done <<TABLE
- 0 - ^3 runs, every output whole and right
wrong_sum 1 1 ^run 1: .* on [0-9]+ threads: line 501 .* below 125250,
status 1 1 ^run 1: .* on [0-9]+ threads: exit 3, standard error: $
signal 1 1 ^run 1: .* on [0-9]+ threads: killed by signal 6,
error 1 1 ^run 1: .* on [0-9]+ threads: standard error: a line of its own$
crash_after_runtime_line 1 1 ^run 1: .* on [0-9]+ threads: killed by signal 6, standard error: libgomp: 
silent_status_1 1 1 ^run 1: .* on [0-9]+ threads: exit 1, standard error: $
block_start 1 1 ^run 1: .* on 61 threads: line 1 " +1 +1": not its block's first$
-,wrong_sum 1 2 ^run 2: .*/wrong_sum on [0-9]+ threads: line 501 .* below 125250,
not_started 77 - ^skipped: in 3 runs the machine could not start the team$
-,not_started 77 - ^skipped: in 1 runs the machine could not start the team$
TABLE
# The teams that 300 runs of seed 7 draw, as the fixture notes them: each
# of the large teams and some small one must be among them.
FAILING_PROGRAM_TEAMS=$wrappers/teams "$repeated_runs" 7 300 60 "$fixture" >/dev/null </dev/null
for team in 1000 1001 1002 2048 '[1-9]|[1-5][0-9]|6[0-4]'; do
  if ! grep -Eqx -- "$team" "$wrappers/teams"; then
    echo "FAILED: 300 runs of seed 7 drew no team of /^($team)$/:" \
      "$(sort -nu "$wrappers/teams" | tr '\n' ' ')"
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "repeated_runs fails, with its reason and replay line, on each failing program"

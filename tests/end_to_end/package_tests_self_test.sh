#!/usr/bin/env bash
# Shows that the installed package's tests (packaging/debian/tests) pass the
# built programs and fail spoiled ones, each for its reason: whole-runs and
# write-failure are run on a folder that holds the built pomfrix and
# quandel, one of them replaced by the other, or the fixture under both
# names (tests/fixtures/failing_program.cc), one of them failing as its
# FAILING_PROGRAM_FAULT says. Both programs are spoiled in turn, so that a
# test that runs only one of them fails here. The tests run from the root of the source, as autopkgtest
# runs them, and whole-runs builds its judge from there.
# Arguments: the folder of the package's tests, the root of the source,
# pomfrix, quandel, then the fixture.
set -u
tests=$1 source=$2 pomfrix=$3 quandel=$4 fixture=$5
programs=$(mktemp -d) named=$(mktemp -d) judge=$(mktemp -d)
trap 'rm -rf "$programs" "$named" "$judge"' EXIT
# whole-runs builds its judge on its first run here, and the runs after
# take that one.
export POMFRIX_QUANDEL_JUDGE=$judge/judge_run
# The fixture under each program's name, which it reports failures by.
ln -s "$fixture" "$named/pomfrix"
ln -s "$fixture" "$named/quandel"
failures=0

# Whether a test that ended with `status` and printed `text` did what was
# expected of it: `want` as its status, and its whole text `whole` when that
# is given, else a line of it matching `pattern`.
as_expected() {
  local status=$1 text=$2 want=$3 whole=$4 pattern=$5
  [ "$status" -eq "$want" ] || return 1
  if [ -n "$whole" ]; then
    [ "$text" = "$whole" ]
  else
    grep -Eq -- "$pattern" <<<"$text"
  fi
}

# The judgement above must tell a test that fails from one that passes,
# and one that fails for another reason from one that fails for its own.
if as_expected 0 "a whole run" 1 "" 'a whole run' ||
  as_expected 1 "a whole run" 0 "a whole run" '' ||
  as_expected 1 "index repeated" 1 "" 'not a progress record' ||
  as_expected 0 "$(printf 'a\nb')" 0 "a" '' ||
  ! as_expected 1 "$(printf 'a\nindex repeated')" 1 "" '^index repeated$'; then
  echo "FAILED: the self-test cannot tell a test that passes from one that fails"
  exit 1
fi

# What each test prints when both programs pass it.
teams="1 4 $(($(nproc) * 2)) 1001 1500"
sound_runs=$(for program in pomfrix quandel; do
  for team in $teams; do echo "$program on $team threads: a whole run"; done
done)
sound_report=$(for program in pomfrix quandel; do
  echo "$program >/dev/full: status 2, $program: line 14, unit 6: write error: No space left on device"
done)

# Runs the package's test `test` on the built programs with `spoiled`
# (pomfrix, quandel or -) replaced by the other program (`with` naming it),
# or on the fixture under both names (`with` fixture), `spoiled` with the
# fault `fault` (- for none); expects status `want` and the whole text
# `whole`, or a line matching `pattern`.
expect() {
  local test=$1 want=$2 spoiled=$3 with=$4 fault=$5 whole=$6 pattern=$7
  [ "$fault" = - ] && fault=""
  rm -f "$programs"/*
  case "$with" in
    -) ln -s "$pomfrix" "$programs/pomfrix" && ln -s "$quandel" "$programs/quandel" ;;
    pomfrix | quandel)
      ln -s "$pomfrix" "$programs/pomfrix" && ln -s "$quandel" "$programs/quandel"
      ln -sf "${!with}" "$programs/$spoiled"
      ;;
    fixture)
      ln -s "$named/pomfrix" "$programs/pomfrix" && ln -s "$named/quandel" "$programs/quandel"
      rm "$programs/$spoiled"
      printf '#!/bin/sh\nFAILING_PROGRAM_FAULT=%s exec "%s" "$@"\n' "$fault" "$named/$spoiled" \
        >"$programs/$spoiled"
      chmod +x "$programs/$spoiled"
      ;;
  esac
  local output status
  output=$(cd "$source" && POMFRIX_QUANDEL_PROGRAMS=$programs "$tests/$test" 2>&1)
  status=$?
  if ! as_expected "$status" "$output" "$want" "$whole" "$pattern"; then
    echo "FAILED: $test with $spoiled as $with${fault:+ ($fault)} gave status $status," \
      "not $want with ${whole:+its whole text}${pattern:+/$pattern/}:"
    printf '%s\n' "$output" | head -n 12
    failures=$((failures + 1))
  fi
}

# The built programs, and the fixture without a fault under both names.
expect whole-runs 0 - - - "$sound_runs" ""
expect whole-runs 0 quandel fixture - "$sound_runs" ""
expect write-failure 0 - - - "$sound_report" ""
expect write-failure 0 pomfrix fixture - "$sound_report" ""

# Each spoiled program fails its test, for its reason.
full=">/dev/full: status"
while read -r test spoiled with fault pattern; do
  expect "$test" 1 "$spoiled" "$with" "$fault" "" "$pattern"
done <<TABLE
whole-runs pomfrix fixture wrong_index ^pomfrix on 1 threads: line 501 " +499 +125250": index repeated$
whole-runs quandel fixture wrong_sum ^quandel on 1 threads: line 501 " +500 +125249": sum 125249 below 125250, the indices of the records up to here$
whole-runs pomfrix fixture swapped ^pomfrix on 1 threads: line 601 " +601 +180901": thread's indices not consecutive$
whole-runs quandel fixture block_start ^quandel on 4 threads: line 1 " +1 +1": not its block's first$
whole-runs pomfrix fixture wrong_result ^pomfrix on 1 threads: last line " hasilnya adalah +500501" is not the result$
whole-runs quandel fixture out_of_layout ^quandel on 1 threads: line 501 " +500 +125250 ": not a progress record$
whole-runs pomfrix fixture error ^pomfrix on 1 threads: status 0, standard error: a line of its own$
whole-runs quandel fixture status ^quandel on 1 threads: status 3, standard error: $
whole-runs pomfrix fixture silent_status_1 ^pomfrix on 1 threads: status 1, standard error: $
whole-runs quandel fixture not_started ^quandel on 1 threads: status 1, standard error: libgomp: 
whole-runs pomfrix fixture signal ^pomfrix on 1 threads: status 134, standard error:
write-failure pomfrix fixture report_line ^pomfrix $full 2, standard error: pomfrix: line 13, unit 6: write error: 
write-failure quandel fixture report_unit ^quandel $full 2, standard error: quandel: line 14, unit 5: write error: 
write-failure pomfrix fixture report_words ^pomfrix $full 2, standard error: pomfrix: line 14, unit 6: write failure: 
write-failure quandel fixture report_reason ^quandel $full 2, standard error: quandel: line 14, unit 6: write error: 
write-failure pomfrix fixture report_two_lines ^pomfrix $full 2, standard error: pomfrix: line 14, unit 6: write error: 
write-failure quandel fixture report_no_line_feed ^quandel $full 2, standard error: quandel: line 14, unit 6: write error: 
write-failure pomfrix fixture report_status ^pomfrix $full 1, standard error: pomfrix: line 14, unit 6: write error: 
write-failure pomfrix quandel - ^pomfrix $full 2, standard error: quandel: line 14, unit 6: write error: 
write-failure quandel pomfrix - ^quandel $full 2, standard error: pomfrix: line 14, unit 6: write error: 
TABLE

[ "$failures" -eq 0 ] || exit 1
echo "whole-runs and write-failure pass the built programs and fail each spoiled one for its reason"

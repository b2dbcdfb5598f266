#!/usr/bin/env bash
# Shows that the checks of the built files reject what they exist to reject,
# and cannot pass when they cannot look. Each is run on small programs with
# one fault each (tests/fixtures/built_file_fixture.cc) and must fail with status 1 and
# its reason; with a tool it runs missing or failing, a file missing, or
# nothing given to check, it must stop with status 2 and say why.
# Arguments: the folder of the checks, a program that passes them, the
# folder of the fixtures, the object of the fixture with a static
# initializer, then objects of the program (only the first is used). An
# optional first argument `--unoptimised` leaves out the loop-call check,
# which only an optimised build can pass.
set -u
loop_calls=yes
if [ "${1-}" = "--unoptimised" ]; then
  loop_calls=""
  shift
fi
checks=$1 program=$2 fixtures=$3 initialiser=$4 object=$5
startup_check=$checks/startup_check.sh
hardening_check=$checks/hardening_check.sh
loop_calls_check=$checks/loop_calls_check.sh
tools=$(mktemp -d) stripped=$(mktemp)
trap 'rm -rf "$tools" "$stripped"' EXIT
# The program without its symbols, as installing it with --strip leaves it:
# the hardening check cannot find its functions there, and must say so.
strip -o "$stripped" "$program" || exit 1
failures=0

# Whether a check that ended with `status` and printed `text` did what was
# expected of it: `want` as its status and a line of `text` matching
# `pattern`.
as_expected() {
  local status=$1 text=$2 want=$3 pattern=$4
  [ "$status" -eq "$want" ] && grep -Eq -- "$pattern" <<<"$text"
}

# The judgement above must tell a check that passes, or that fails for lack
# of a finding, from one that stops because it cannot look.
if as_expected 0 "cannot check: x" 2 '^cannot check: ' ||
  as_expected 1 "cannot check: x" 2 '^cannot check: ' ||
  as_expected 2 "usage: x" 2 '^cannot check: ' ||
  as_expected 0 "a finding" 1 'finding' ||
  ! as_expected 2 "cannot check: x" 2 '^cannot check: '; then
  echo "FAILED: the test cannot tell a passed check from a failed one"
  exit 1
fi

# Runs a check with PATH holding only the tools the checks use, less
# `missing`, and with `failing` replaced by one that fails; expects status
# `want` and a line matching `pattern` on standard error for status 2 and
# on standard output otherwise.
expect() {
  local want=$1 pattern=$2 missing=$3 failing=$4
  shift 4
  rm -f "$tools"/*
  for tool in readelf objdump grep awk sed sort tr; do
    [ "$tool" = "$missing" ] || ln -s "$(command -v "$tool")" "$tools/$tool"
  done
  if [ -n "$failing" ]; then
    rm -f "$tools/$failing"
    printf '#!%s\necho broken >&2\nexit 1\n' "$BASH" >"$tools/$failing"
    chmod +x "$tools/$failing"
  fi
  local output status
  if [ "$want" -eq 2 ]; then
    output=$(PATH=$tools "$BASH" "$@" 2>&1 >/dev/null)
  else
    output=$(PATH=$tools "$BASH" "$@" 2>/dev/null)
  fi
  status=$?
  if ! as_expected "$status" "$output" "$want" "$pattern"; then
    echo "FAILED: without ${missing:-nothing}, with ${failing:-nothing} failing:" \
      "$* gave status $status and \"$output\", not status $want and /$pattern/"
    failures=$((failures + 1))
  fi
}

# Each fixture is rejected by its check, for its reason; the programs and a
# library call in a slow path pass. Files given as `a,b` are checked
# together, the faulty one last, so that a check must look at every file.
needs_only='where it should need libgomp and libc only'
library_call='the summation loop calls library functions: <puts@plt>$'
while read -r want check file pattern; do
  IFS=, read -r -a files <<<"$file"
  case "$check" in
    startup) expect "$want" "$pattern" "" "" "$startup_check" "$object" -- "${files[@]}" ;;
    startup-object) expect "$want" "$pattern" "" "" "$startup_check" "${files[@]}" -- "$program" ;;
    hardening) expect "$want" "$pattern" "" "" "$hardening_check" "${files[@]}" ;;
    loop-calls)
      [ -z "$loop_calls" ] || expect "$want" "$pattern" "" "" "$loop_calls_check" "${files[@]}"
      ;;
  esac
done <<TABLE
0 startup $program ^$
1 startup $fixtures/fixture_needs_libstdcxx libstdc\+\+.*$needs_only
1 startup $fixtures/fixture_needs_libm libm\..*$needs_only
1 startup $fixtures/fixture_no_loop needs libc\.so\.[0-9]+ $needs_only
1 startup $program,$fixtures/fixture_needs_libm fixture_needs_libm needs .*libm\..*$needs_only
1 startup-object $initialiser ^static initializer in
1 startup-object $object,$initialiser ^static initializer in .*fixture_static_initialiser
0 hardening $program ^$
0 hardening $fixtures/fixture_slow_path ^$
1 hardening $fixtures/fixture_no_pie not position-independent$
1 hardening $fixtures/fixture_lazy_binding not bound at start-up$
1 hardening $fixtures/fixture_no_relro no read-only relocations$
1 hardening $fixtures/fixture_no_stack_protector no stack protector$
1 hardening $fixtures/fixture_no_cf_protection no control-flow protection: main starts with
1 hardening $fixtures/fixture_unmarked_region no control-flow protection: unmarked\._omp_fn\.0 starts
1 hardening $stripped no main or region function found to check$
1 hardening $program,$fixtures/fixture_no_pie fixture_no_pie: not position-independent$
0 loop-calls $program ^$
0 loop-calls $fixtures/fixture_slow_path ^$
1 loop-calls $fixtures/fixture_no_loop no summation loop found to check
1 loop-calls $fixtures/fixture_calls_straight $library_call
1 loop-calls $fixtures/fixture_calls_through_helper $library_call
1 loop-calls $fixtures/fixture_tail_calls $library_call
1 loop-calls $fixtures/fixture_calls_in_region $library_call
1 loop-calls $program,$fixtures/fixture_calls_straight fixture_calls_straight: $library_call
TABLE

# Nothing to check, a tool missing or failing, a file missing.
expect 2 '^usage: ' "" "" "$startup_check"
expect 2 '^usage: ' "" "" "$startup_check" "$object" --
expect 2 '^usage: ' "" "" "$startup_check" -- "$program"
expect 2 '^cannot check: ' readelf "" "$startup_check" "$object" -- "$program"
expect 2 '^cannot check: ' "" readelf "$startup_check" "$object" -- "$program"
expect 2 '^cannot check: ' "" "" "$startup_check" "$object.missing" -- "$program"
expect 2 '^cannot check: ' "" "" "$startup_check" "$object" -- "$program.missing"
for check in "$hardening_check" ${loop_calls:+"$loop_calls_check"}; do
  expect 2 '^usage: ' "" "" "$check"
  expect 2 '^cannot check: ' readelf "" "$check" "$program"
  expect 2 '^cannot check: ' "" readelf "$check" "$program"
  expect 2 '^cannot check: ' "" "" "$check" "$program.missing"
  expect 2 '^cannot check: ' objdump "" "$check" "$program"
  expect 2 '^cannot check: ' "" objdump "$check" "$program"
done

[ "$failures" -eq 0 ] || exit 1
[ -n "$loop_calls" ] ||
  echo "the loop-call check was not tried: the build is not optimised, so nothing is inline"
echo "every check rejects its faults, passes the programs and fails with its reason when it cannot look"

#!/usr/bin/env bash
# Shows that the checks of the built files reject what they exist to reject,
# and cannot pass when they cannot look. Each rule of each check is shown a
# small program or object that this rule alone rejects
# (tests/fixtures/built_file_fixture.cc): the check must end with status 1
# and print exactly that rule's reason, so that a rule weakened, or a
# fixture with a second fault, is seen. With a tool missing or failing, a
# file missing, or nothing given to check, a check must stop with status 2
# and say why.
# Arguments: the folder of the checks, the folder of the fixtures, each
# fixture's object as NAME=OBJECT, "--", then the programs as the startup
# check takes them: for each, its file and its objects, parted by "--". An
# optional first argument `--unoptimised` leaves out the loop-call check,
# which only an optimised build can pass; the fixtures must then have been
# built unoptimised too.
set -u
loop_calls=yes
if [ "${1-}" = "--unoptimised" ]; then
  loop_calls=""
  shift
fi
checks=$1 fixtures=$2
shift 2
declare -A object_of=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  object_of[${1%%=*}]=${1#*=}
  shift
done
[ "$#" -eq 0 ] || shift
groups=("$@")
# The programs, each the first file of its group, and the first one's objects.
programs=("${groups[0]}") objects=()
for ((i = 1; i < ${#groups[@]}; i++)); do
  if [ "${groups[i]}" = "--" ]; then
    programs+=("${groups[i + 1]}")
    i=$((i + 1))
  elif [ "${#programs[@]}" -eq 1 ]; then
    objects+=("${groups[i]}")
  fi
done
program=${programs[0]}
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
# expected of it: `want` as its status, and `text` matched whole by the
# extended regular expression `pattern`.
as_expected() {
  local status=$1 text=$2 want=$3 pattern=$4
  [ "$status" -eq "$want" ] && [[ $text =~ ^($pattern)$ ]]
}

# The judgement above must tell the status wanted from any other, a check
# that stops from one that fails for a finding, and the reason wanted from
# one with more or less in it.
if ! as_expected 0 "" 0 "" ||
  ! as_expected 1 "x: a finding" 1 "x: a finding" ||
  ! as_expected 2 "cannot check: x" 2 "cannot check: .*" ||
  as_expected 1 "" 0 "" ||
  as_expected 0 "x: a finding" 1 "x: a finding" ||
  as_expected 2 "x: a finding" 1 "x: a finding" ||
  as_expected 1 "x: a finding"$'\n'"x: another" 1 "x: a finding" ||
  as_expected 1 "x: a finding, and more" 1 "x: a finding" ||
  as_expected 1 "x: a finding" 1 "a finding" ||
  as_expected 0 "cannot check: x" 2 "cannot check: .*" ||
  as_expected 1 "cannot check: x" 2 "cannot check: .*" ||
  as_expected 2 "usage: x" 2 "cannot check: .*"; then
  echo "FAILED: the test cannot tell a passed check from a failed one"
  exit 1
fi

# $1 as an extended regular expression that matches it alone.
# shellcheck disable=SC2001 # sed names the character matched, which bash cannot everywhere
quoted() { sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$1"; }

# Runs a check with PATH holding only the tools the checks use, less
# `missing`, and with `failing` replaced by one that fails; expects status
# `want` and, matched whole by `pattern`, its standard error for status 2
# and its standard output otherwise. `row` names the case in a failure.
row=""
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
    echo "FAILED: ${1##*/} on ${row:-${*:2}}, without ${missing:-nothing}, with" \
      "${failing:-nothing} failing, gave status $status and \"$output\"," \
      "not status $want and /^($pattern)$/"
    failures=$((failures + 1))
  fi
}

# The files that the names of a row stand for, as arguments of the check
# `$1`: `programs` for the programs, `stripped` for the first one stripped,
# and a fixture's name for the fixture; the startup check takes each with
# its objects, parted by "--".
row_files() {
  local check=$1 names name
  files=()
  IFS=, read -r -a names <<<"$2"
  for name in "${names[@]}"; do
    if [ "$check" = startup ]; then
      [ "${#files[@]}" -eq 0 ] || files+=(--)
      case "$name" in
        programs) files+=("${groups[@]}") ;;
        *) files+=("$fixtures/fixture_$name" "${object_of[$name]}") ;;
      esac
    else
      case "$name" in
        programs) files+=("${programs[@]}") ;;
        stripped) files+=("$stripped") ;;
        *) files+=("$fixtures/fixture_$name") ;;
      esac
    fi
  done
}

# Each fixture is rejected by its check, for its reason alone, matched whole
# (<newline> parts its lines); the programs and a library call in a slow
# path pass. Names given as `a,b` are checked together, the faulty one
# last, so that a check must look at every file; `startup-object` gives the
# first program with its objects and then the fixture's object.
F=$(quoted "$fixtures")
needs_only='where it should need libgomp and libc only'
libc='libc\.so\.[0-9]+' libgomp='libgomp\.so\.[0-9]+'
library_call='the summation loop calls library functions:'
no_cf='no control-flow protection:'
first_instruction='[^[:space:]]+'
while read -r want check names pattern; do
  pattern=${pattern//<newline>/$'\n'} row=$names
  case "$check" in
    startup-object)
      expect "$want" "$pattern" "" "" "$startup_check" "$program" "${objects[@]}" \
        "${object_of[$names]}"
      ;;
    startup)
      row_files startup "$names"
      expect "$want" "$pattern" "" "" "$startup_check" "${files[@]}"
      ;;
    hardening)
      row_files hardening "$names"
      expect "$want" "$pattern" "" "" "$hardening_check" "${files[@]}"
      ;;
    loop-calls)
      row_files loop-calls "$names"
      [ -z "$loop_calls" ] || expect "$want" "$pattern" "" "" "$loop_calls_check" "${files[@]}"
      ;;
  esac
done <<TABLE
0 startup programs
1 startup needs_libstdcxx $F/fixture_needs_libstdcxx needs $libc $libgomp libstdc\+\+\.so\.[0-9]+ $needs_only
1 startup needs_libm $F/fixture_needs_libm needs $libc $libgomp libm\.so\.[0-9]+ $needs_only
1 startup needs_libatomic $F/fixture_needs_libatomic needs libatomic\.so\.[0-9]+ $libc $libgomp $needs_only
1 startup no_loop $F/fixture_no_loop needs $libc $needs_only
1 startup programs,needs_libm $F/fixture_needs_libm needs $libc $libgomp libm\.so\.[0-9]+ $needs_only
1 startup-object static_initialiser static initializer in $(quoted "${object_of[static_initialiser]}")
1 startup-object preinit_array static initializer in $(quoted "${object_of[preinit_array]}")
1 startup-object ctors static initializer in $(quoted "${object_of[ctors]}")
1 startup programs,static_initialiser static initializer in $(quoted "${object_of[static_initialiser]}")
0 hardening programs
0 hardening slow_path
1 hardening no_pie $F/fixture_no_pie: not position-independent
1 hardening lazy_binding $F/fixture_lazy_binding: not bound at start-up
1 hardening no_relro $F/fixture_no_relro: no read-only relocations
1 hardening no_stack_protector $F/fixture_no_stack_protector: no stack protector
1 hardening no_cf_protection $F/fixture_no_cf_protection: $no_cf main starts with $first_instruction<newline>$F/fixture_no_cf_protection: $no_cf main\._omp_fn\.0 starts with $first_instruction
1 hardening unmarked_region $F/fixture_unmarked_region: $no_cf unmarked\._omp_fn\.0 starts with $first_instruction
1 hardening stripped $(quoted "$stripped"): no main or region function found to check
1 hardening programs,no_pie $F/fixture_no_pie: not position-independent
0 loop-calls programs
0 loop-calls slow_path
1 loop-calls no_loop $F/fixture_no_loop: no summation loop found to check
1 loop-calls calls_straight $F/fixture_calls_straight: $library_call <puts@plt>
1 loop-calls calls_through_helper $F/fixture_calls_through_helper: $library_call <puts@plt>
1 loop-calls tail_calls $F/fixture_tail_calls: $library_call <puts@plt>
1 loop-calls calls_syscall $F/fixture_calls_syscall: $library_call <syscall@plt>
1 loop-calls calls_in_region $F/fixture_calls_in_region: $library_call <puts@plt>
1 loop-calls calls_in_cold_region $F/fixture_calls_in_cold_region: $library_call <puts@plt>
1 loop-calls loop_through_pointer $F/fixture_loop_through_pointer: $library_call <puts@plt>
1 loop-calls calls_checked_copy $F/fixture_calls_checked_copy: $library_call <__memcpy_chk@plt>
1 loop-calls programs,calls_straight $F/fixture_calls_straight: $library_call <puts@plt>
TABLE

# Without any one of the first program's objects, the startup check must
# fail for the symbols that only that object defines: so it cannot pass
# with an object of the programs left unchecked. A link-time optimised
# build leaves main alone for others to link to, and so the object that
# defines it alone.
lto=""
for object in "${objects[@]}"; do
  readelf -SW "$object" | grep -q '\.gnu\.lto_' && lto=yes
done
unseen="$(quoted "$program") defines [0-9]+ symbols that no object given with it defines,"
unseen+=" such as [^[:space:]]+"
for ((i = 0; i < ${#objects[@]}; i++)); do
  if [ -n "$lto" ] &&
    ! readelf -sW "${objects[i]}" | awk '$8 == "main" && $7 != "UND"' | grep -q .; then
    continue
  fi
  row="the first program without ${objects[i]}"
  expect 1 "$unseen" "" "" "$startup_check" "$program" "${objects[@]:0:i}" "${objects[@]:i+1}"
done

# The fixtures, built as the programs are, came out optimised exactly when
# the configure found the build optimised and so runs the loop-call check.
optimised=""
readelf -sW "$fixtures/fixture_slow_path" | grep -qw fixture_built_optimised && optimised=yes
if [ "$optimised" != "$loop_calls" ]; then
  built=optimised probed="not optimised, and the loop-call check left out"
  [ -n "$optimised" ] || built="not optimised"
  [ -z "$loop_calls" ] || probed="optimised, and the loop-call check run"
  echo "FAILED: the fixtures were built $built, where the configure found the build $probed"
  failures=$((failures + 1))
fi

# Nothing to check, a tool missing or failing, a file missing.
row=""
object=${objects[0]}
stop='cannot check: .*'
expect 2 'usage: .*' "" "" "$startup_check"
expect 2 'usage: .*' "" "" "$startup_check" "$program"
expect 2 'usage: .*' "" "" "$startup_check" "$program" "$object" --
expect 2 'usage: .*' "" "" "$startup_check" -- "$program" "$object"
expect 2 "$stop" readelf "" "$startup_check" "$program" "$object"
expect 2 "$stop failed: broken" "" readelf "$startup_check" "$program" "$object"
expect 2 "cannot check: no file $(quoted "$object.missing")" "" "" "$startup_check" \
  "$program" "$object.missing"
expect 2 "cannot check: no file $(quoted "$program.missing")" "" "" "$startup_check" \
  "$program.missing" "$object"
for check in "$hardening_check" ${loop_calls:+"$loop_calls_check"}; do
  expect 2 'usage: .*' "" "" "$check"
  expect 2 "$stop" readelf "" "$check" "$program"
  expect 2 "$stop failed: broken" "" readelf "$check" "$program"
  expect 2 "cannot check: no file $(quoted "$program.missing")" "" "" "$check" "$program.missing"
  expect 2 "$stop" objdump "" "$check" "$program"
  expect 2 "$stop failed: broken" "" objdump "$check" "$program"
done

[ "$failures" -eq 0 ] || exit 1
[ -n "$loop_calls" ] ||
  echo "the loop-call check was not tried: the build is not optimised, so nothing is inline"
echo "every check rejects its faults, passes the programs and fails with its reason" \
  "when it cannot look"

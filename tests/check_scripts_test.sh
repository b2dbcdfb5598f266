#!/usr/bin/env bash
# Shows that the checks of the built files cannot pass when they cannot
# look: with a tool they run missing or failing, or a file they read
# missing, each must fail and say why. Arguments: the startup check, the
# hardening check, then a program and object files to give them (only the
# first object is used).
set -u
startup_check=$1 hardening_check=$2 program=$3 object=$4
tools=$(mktemp -d)
trap 'rm -rf "$tools"' EXIT
failures=0

# Runs a check with PATH holding only the usual tools, less `missing`, and
# with `failing` replaced by one that fails; expects exit status 2 and a
# reason on standard error.
expect_cannot_check() {
  local missing=$1 failing=$2
  shift 2
  rm -f "$tools"/*
  for tool in readelf objdump grep awk sort; do
    [ "$tool" = "$missing" ] || ln -s "$(command -v "$tool")" "$tools/$tool"
  done
  if [ -n "$failing" ]; then
    rm -f "$tools/$failing"
    printf '#!%s\necho broken >&2\nexit 1\n' "$BASH" >"$tools/$failing"
    chmod +x "$tools/$failing"
  fi
  local error status
  error=$(PATH=$tools "$BASH" "$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 2 ] || ! grep -q '^cannot check: ' <<<"$error"; then
    echo "FAILED: without ${missing:-nothing}, with ${failing:-nothing} failing:" \
      "$* gave status $status and \"$error\""
    failures=$((failures + 1))
  fi
}

expect_cannot_check readelf "" "$startup_check" "$object" -- "$program"
expect_cannot_check "" readelf "$startup_check" "$object" -- "$program"
expect_cannot_check readelf "" "$hardening_check" "$program"
expect_cannot_check "" readelf "$hardening_check" "$program"
expect_cannot_check objdump "" "$hardening_check" "$program"
expect_cannot_check "" objdump "$hardening_check" "$program"
expect_cannot_check "" "" "$startup_check" "$object.missing" -- "$program"
expect_cannot_check "" "" "$startup_check" "$object" -- "$program.missing"
expect_cannot_check "" "" "$hardening_check" "$program.missing"

[ "$failures" -eq 0 ] || exit 1
echo "every check fails with its reason when it cannot look"

#!/usr/bin/env bash
# Checks the lock's model with spin, every interleaving of its threads: the
# model as it is must hold, and each fault that it can be built with must be
# found, since a model that can no longer fail would pass whatever the lock
# did. A tool that is not there when the check runs, whatever the configure
# found, is a skip with status 77 and its reason (CTest's SKIP_RETURN_CODE);
# tools that fail stop the check with status 2, never a pass.
# Usage: check_model.sh SPIN CC MODEL WORK_FOLDER
set -u
[ "$#" -eq 4 ] || { echo "usage: $0 SPIN CC MODEL WORK_FOLDER" >&2; exit 2; }
spin=$1 cc=$2 model=$3 work=$4
[ -f "$model" ] || { echo "cannot check: no file $model" >&2; exit 2; }
for tool in "$spin" "$cc"; do
  if [ ! -x "$tool" ]; then
    echo "skipped: no program $tool, and the lock's model needs spin and a C compiler" \
      "(on Debian, the packages spin and gcc)"
    exit 77
  fi
done

# Prints "holds" or "fails" for the model built with the fault named, or
# with none, and what spin reported when it fails.
verify() {
  local fault=$1 folder=$work/${1:-sound}
  rm -rf "$folder" && mkdir -p "$folder" && cd "$folder" || exit 2
  "$spin" -a ${fault:+"-D$fault"} "$model" >spin.log 2>&1 ||
    { echo "cannot check: spin -a failed: $(cat spin.log)" >&2; exit 2; }
  # A safety search: assertions and end states, every interleaving.
  "$cc" -O2 -DSAFETY -o pan pan.c >cc.log 2>&1 ||
    { echo "cannot check: $cc failed on spin's verifier: $(cat cc.log)" >&2; exit 2; }
  ./pan -m1000000 >pan.log 2>&1 ||
    { echo "cannot check: the verifier failed: $(cat pan.log)" >&2; exit 2; }
  # The verifier leaves a trail of the steps that led to an error, and only then.
  if [ -e "$(basename "$model").trail" ]; then
    echo fails
    head -n 3 pan.log
  else
    echo holds
  fi
}

status=0
expect() {
  local expected=$1 fault=$2 got
  got=$(verify "$fault") || exit 2
  printf '%s: %s\n' "${fault:-the lock as it is}" "$got"
  [ "${got%%$'\n'*}" = "$expected" ] || { echo "expected: $expected"; status=1; }
}
expect holds ""
expect fails RELOAD_FAULT
expect fails SKIP_WAKE_FAULT
expect fails CLEAR_WORD_FAULT
exit "$status"

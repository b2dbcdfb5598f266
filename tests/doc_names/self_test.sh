#!/usr/bin/env bash
# Shows that .ci/check_doc_names holds each of its rules: in a made-up git
# tree, a page that cites one name, row by row, must pass when the name
# stands in the tree or is none of the project's, and fail with its reason
# when it does not stand: a path that a tracked path ends with only in part
# of a component, a file that is untracked or gone, a function or a test
# that only the page itself names. Without git or Python, as in a package
# build that needs neither, it is a skip with its reason (status 77).
# Arguments: the check.
set -u
check=$(realpath "$1")
for tool in git python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: no $tool, which the docs check runs with"
    exit 77
  fi
done
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree" || exit 1
git init -q . || exit 1
mkdir -p records tests docs
printf 'void wait_for_lock();\n' >records/word_lock.cc
printf 'TEST(WordLock, ExcludesOthers) {}\n' >tests/lock_test.cc
printf 'gone\n' >records/gone.cc
git add records tests || exit 1
rm records/gone.cc
printf 'not tracked\n' >records/untracked.cc
failures=0

# A page for each row of the table, citing its name alone, tracked as the
# project's pages are, so that a name only a page holds is seen. The check
# is run once on the pages that must pass, where it must end with 0, and
# once on them all, where it must end with 1 and give exactly the lines of
# the pages that must fail, each with its reason.
declare -A reasons=([no_path]="no tracked file or folder has this path"
  [no_source]="no tracked source holds this name" [no_test]="no test of this name")
passing=() all=() wanted=""
row=0
while IFS='|' read -r want name reason; do
  row=$((row + 1))
  page=docs/page_$row.md
  # shellcheck disable=SC2016 # the backquotes are the page's own
  printf 'The page cites `%s`.\n' "$name" >"$page"
  all+=("$page")
  if [ "$want" -eq 0 ]; then
    passing+=("$page")
  else
    wanted+="$page:1: \`$name\`: ${reasons[$reason]}"$'\n'
  fi
done <<'TABLE'
0|records/word_lock.cc|
0|word_lock.cc|
0|records/|
0|records|
1|lock.cc|no_path
1|ord_lock.cc|no_path
1|cords/word_lock.cc|no_path
1|records/untracked.cc|no_path
1|records/gone.cc|no_path
1|bench/|no_path
0|wait_for_lock|
0|wait_for_lock()|
1|wait_for_locks|no_source
1|wait_for_locks()|no_source
0|WordLock.ExcludesOthers|
1|WordLock.ExcludesNone|no_test
1|only_in_pages|no_source
0|cmake --build build|
0|-Inone/include|
0|DESTDIR=stage/usr|
0|FUTEX_WAIT_PRIVATE|
0|__stack_chk_fail|
0|$HOME/none.cc|
0|libgomp_thread|
0|/usr/bin/word_lock.cc|
0|../packages/missing.cc|
0|build/test/missing.cc|
TABLE
git add docs || exit 1
output=$(python3 "$check" "${passing[@]}" 2>&1)
status=$?
if [ "$status" -ne 0 ]; then
  echo "FAILED: the names that stand, or are none of the project's, gave status $status:"
  printf '%s\n' "$output"
  failures=$((failures + 1))
fi
output=$(python3 "$check" "${all[@]}" 2>&1)
status=$?
if [ "$status" -ne 1 ] || [ "$output" != "${wanted%$'\n'}" ]; then
  echo "FAILED: the pages gave status $status and:"
  printf '%s\n' "$output"
  echo "not status 1 and:"
  printf '%s' "$wanted"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "check_doc_names passes each name that stands or is none of the project's, and fails the rest"

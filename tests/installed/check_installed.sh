#!/usr/bin/env bash
# Checks an installed tree as a user gets it, from `cmake --install` or from
# the Debian package: each program at PREFIX/bin, mode 0755; its manual page
# at PREFIX/share/man/man1, mode 0644 (gzipped with --gzipped, as Debian
# installs pages), whose NAME names its own program, whose SEE ALSO names
# every other program and not itself, and whose EXIT STATUS gives exactly the
# statuses of tests/harness/exit_status.h, each once, in its order.
# Usage: check_installed.sh [--gzipped] STATUSES ROOT PREFIX PROGRAM...:
# STATUSES is that header, ROOT the folder installed into (DESTDIR, or the
# unpacked package), PREFIX the prefix within it.
set -u
gzipped=""
if [ "${1-}" = "--gzipped" ]; then
  gzipped=yes
  shift
fi
if [ "$#" -lt 4 ]; then
  echo "usage: $0 [--gzipped] STATUSES ROOT PREFIX PROGRAM..." >&2
  exit 2
fi
statuses_file=$1 root=$2 prefix=$3
shift 3
programs=("$@")
statuses=$(sed -nE 's/^inline constexpr int exit_status_[a-z_]+ = ([0-9]+);.*/\1/p' \
  "$statuses_file" | paste -sd ' ')
if [ -z "$statuses" ]; then
  echo "cannot check: no exit_status_ constant in $statuses_file" >&2
  exit 2
fi
failed=0
fail() {
  echo "$1"
  failed=1
}

# The lines of the roff source `page` from its section `.SH $2` up to the next.
section() {
  awk -v name="$2" '/^\.SH/ { inside = ($0 == ".SH " name || $0 == ".SH \"" name "\"") ; next }
    inside' <<<"$1"
}

# Fails unless `path` is a regular file of mode `mode`.
has_mode() {
  local path=$1 mode=$2
  if [ ! -f "$path" ] || [ -L "$path" ]; then
    fail "${path#"$root"}: no such file"
  elif [ "$(stat -c %a "$path")" != "$mode" ]; then
    fail "${path#"$root"}: mode $(stat -c %a "$path"), not $mode"
  fi
}

for program in "${programs[@]}"; do
  has_mode "$root$prefix/bin/$program" 755
  page_path=$root$prefix/share/man/man1/$program.1${gzipped:+.gz}
  has_mode "$page_path" 644
  [ -f "$page_path" ] || continue
  if [ -n "$gzipped" ]; then
    page=$(gzip -dc "$page_path") || { fail "${page_path#"$root"}: not gzipped"; continue; }
  else
    page=$(cat "$page_path")
  fi
  where=${page_path#"$root"}
  name_line=$(section "$page" NAME | head -n 1)
  case "$name_line" in
    "$program \\- "*) ;;
    *) fail "$where: NAME gives \"$name_line\", not $program" ;;
  esac
  others=$(printf '%s\n' "${programs[@]}" | grep -vxF -- "$program" | sort | paste -sd ' ')
  cited=$(section "$page" "SEE ALSO" | sed -nE 's/^\.BR? ([^ ]+) \(1\).*/\1/p' | sort -u |
    paste -sd ' ')
  case " $cited " in
    *" $program "*) fail "$where: SEE ALSO names its own program: $cited" ;;
    *) [ "$cited" = "$others" ] || fail "$where: SEE ALSO names ${cited:-nothing}, not $others" ;;
  esac
  given=$(section "$page" "EXIT STATUS" | awk 'previous == ".TP" && $1 == ".B" { print $2 }
    { previous = $0 }' | paste -sd ' ')
  [ "$given" = "$statuses" ] ||
    fail "$where: EXIT STATUS gives ${given:-none}, not the suite's $statuses"
done
[ "$failed" -eq 0 ] || exit 1
echo "installed in $prefix: ${programs[*]}, mode 755, with their pages, mode 644:" \
  "NAME, SEE ALSO and EXIT STATUS ($statuses) as the suite has them"

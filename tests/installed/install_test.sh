#!/usr/bin/env bash
# Installs the build as the README does, `cmake --install BUILD --prefix
# /usr/local --strip`, into a DESTDIR of its own, and checks the tree it
# made (check_installed.sh): the programs and their pages, and nothing else.
# The build's install_manifest.txt, which a user's own install left and may
# remove that install by, is put back as it was.
# Arguments: cmake, the build folder, the header of exit statuses, the programs.
set -u
cmake=$1 build=$2 statuses=$3
shift 3
prefix=/usr/local
work=$(mktemp -d)
manifest=$build/install_manifest.txt
had_manifest=""
if [ -f "$manifest" ]; then
  cp -p "$manifest" "$work/manifest" && had_manifest=yes
fi
restore() {
  if [ -n "$had_manifest" ]; then
    cp -p "$work/manifest" "$manifest"
  else
    rm -f "$manifest"
  fi
  rm -rf "$work"
}
trap restore EXIT
if ! DESTDIR=$work/root "$cmake" --install "$build" --prefix "$prefix" --strip \
  >"$work/install.log" 2>&1; then
  echo "cmake --install failed:"
  cat "$work/install.log"
  exit 1
fi
expected=$(for program in "$@"; do
  echo "$prefix/bin/$program"
  echo "$prefix/share/man/man1/$program.1"
done | sort)
installed=$(cd "$work/root" && find . ! -type d | sed 's/^\.//' | sort)
if [ "$installed" != "$expected" ]; then
  printf 'cmake --install made:\n%s\nnot:\n%s\n' "$installed" "$expected"
  exit 1
fi
"${BASH_SOURCE[0]%/*}/check_installed.sh" "$statuses" "$work/root" "$prefix" "$@"

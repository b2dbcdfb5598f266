#!/usr/bin/env bash
# Chroots of Debian releases made with mmdebstrap, from the archive that
# this machine's own packages come from, kept for later runs, and commands
# run inside them. Sourced; every function returns 77 where the archive is
# out of reach and nothing can be used instead, so that a caller reports a
# skip, never a pass.

chroots=${POMFRIX_QUANDEL_CHROOTS:-/var/cache/pomfrix-quandel/chroots}

# The archive this machine's own release comes from, as apt is set up here.
archive() {
  local codename
  # shellcheck disable=SC1091 # the machine's own, read at run time
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  # shellcheck disable=SC2016 # apt's fields, not the shell's
  apt-get indextargets --format '$(RELEASE) $(REPO_URI)' |
    awk -v codename="$codename" '$1 == codename { print $2; exit }'
}

# Whether the archive at $1 holds release $2. An archive that answers for
# this machine's own release but not for $2 lacks it, which is a failure;
# one that answers for neither is out of reach. Returns 0, 1 or 77.
archive_holds() {
  local uri=${1%/} release=$2 own
  # shellcheck disable=SC1091 # the machine's own, read at run time
  own=$(. /etc/os-release && echo "$VERSION_CODENAME")
  fetches "$uri/dists/$release/InRelease" && return 0
  fetches "$uri/dists/$own/InRelease" || return 77
  echo "the archive at $uri holds no release $release" >&2
  return 1
}

# Whether the file at address $1 can be downloaded.
fetches() {
  local file status=0
  file=$(mktemp)
  /usr/lib/apt/apt-helper download-file "$1" "$file" >/dev/null 2>&1 || status=$?
  rm -f "$file"
  return "$status"
}

# Makes the chroot $chroots/NAME of RELEASE in mmdebstrap's VARIANT with
# PACKAGES (comma-separated) unless a whole one made so is there and less
# than a week old, or older and the archive out of reach; prints its folder
# last. With a fifth argument, tarball, the chroot is packed instead as the
# tarball chroot.tar.gz in that folder, beside its records, and the
# tarball's path is printed. A half-made chroot is never used.
make_chroot() {
  local release=$2 variant=$3 packages=$4 root=$chroots/$1 uri whole="" status package
  local made kept made_in=$root.new target=$root
  if [ "${5-}" = tarball ]; then
    made_in=$root.new/chroot.tar.gz
    target=$root/chroot.tar.gz
  fi
  # A whole chroot with every package asked for, and perhaps more, will do;
  # one made anew keeps those that the last one had besides.
  if [ -f "$root/.made" ] && [ -f "$root/.release" ] && [ -e "$target" ]; then
    read -r -a kept <"$root/.made"
    if [ "${kept[0]}" = "$release" ] && [ "${kept[1]}" = "$variant" ]; then
      whole=yes
      for package in ${packages//,/ }; do
        [[ ",${kept[2]-}," == *",$package,"* ]] || whole=""
      done
      packages=$(tr ',' '\n' <<<"${kept[2]-},$packages" | awk 'NF && !seen[$0]++' | paste -s -d ,)
    fi
  fi
  made="$release $variant $packages"
  [ -z "$whole" ] || same_release "$root" "$release" || return 1
  if [ -n "$whole" ] && [ -z "$(find "$root/.made" -mtime +6)" ]; then
    echo "using the chroot made on $(date -r "$root/.made" '+%F %T') in $root," \
      "from the archive of $(archive_date "$root")" >&2
    echo "$target"
    return 0
  fi
  uri=$(archive)
  [ -n "$uri" ] || { echo "no archive for this machine's release in apt's sources" >&2; return 1; }
  mkdir -p "$chroots"
  status=0
  archive_holds "$uri" "$release" || status=$?
  if [ "$status" -eq 77 ] && [ -n "$whole" ]; then
    echo "the archive at $uri is out of reach: using the chroot made on" \
      "$(date -r "$root/.made" '+%F %T'), from the archive of $(archive_date "$root")" >&2
    echo "$target"
    return 0
  fi
  if [ "$status" -eq 77 ]; then
    echo "SKIPPED: Debian $release: the archive at $uri is out of reach" >&2
    return 77
  fi
  [ "$status" -eq 0 ] || return 1
  rm -rf --one-file-system "$root" "$root.new"
  [ "$made_in" = "$root.new" ] || mkdir "$root.new"
  # Release files are still checked against Debian's keys, but not for
  # their age: the copy of the archive that a closed machine reaches may be
  # frozen, and testing's Release file expires after a week. The date of
  # the one used is kept and shown instead. In a mount namespace of its own,
  # so that nothing it mounts outlives it however it ends.
  # shellcheck disable=SC2016 # expanded by mmdebstrap's hook
  if ! unshare --mount --propagation private -- mmdebstrap --quiet --variant="$variant" \
    ${packages:+--include="$packages"} \
    --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    --aptopt='Acquire::Check-Valid-Until "false"' \
    --customize-hook='grep -h -E "^(Codename|Suite|Date): " "$1"/var/lib/apt/lists/*_InRelease >'"$(printf %q "$root.new/.release")" \
    "$release" "$made_in" "$uri" >&2; then
    rm -rf --one-file-system "$root.new"
    echo "Debian $release: no chroot could be made from $uri" >&2
    return 1
  fi
  same_release "$root.new" "$release" || { rm -rf --one-file-system "$root.new"; return 1; }
  echo "$made" >"$root.new/.made"
  mv "$root.new" "$root"
  echo "made the chroot $target from the archive of $(archive_date "$root")" >&2
  echo "$target"
}

# The date of the archive that the chroot at $1 was made from.
archive_date() { sed -n 's/^Date: //p' "$1/.release"; }

# Whether the chroot at $1 is of release $2, named by codename or suite, as
# the archive said when it was made: a chroot of another release is a failure.
same_release() {
  local root=$1 release=$2 fields
  fields=$(sed -n 's/^\(Codename\|Suite\): //p' "$root/.release" 2>/dev/null)
  grep -qxF -- "$release" <<<"$fields" && return 0
  echo "the chroot in $root is of $(tr '\n' ' ' <<<"$fields")and not of $release" >&2
  return 1
}

# Runs bash with the script $2 and the arguments after it inside the chroot
# at $1, in a clean environment, with /proc, /dev and /sys mounted in a
# mount namespace of their own, so that the mounts go with the command on
# every way out.
in_chroot() {
  # shellcheck disable=SC2016 # expanded by the shell inside the namespace
  unshare --mount --propagation private -- bash -c '
    set -e
    mount -t proc proc "$1/proc"
    mount --rbind /dev "$1/dev"
    mount --rbind /sys "$1/sys"
    exec chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 bash -c "${@:2}"' in_chroot "$@"
}

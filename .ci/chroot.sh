#!/usr/bin/env bash
# Chroots of Debian releases made with mmdebstrap, from the archive that
# this machine's own packages come from, kept for later runs, and commands
# run inside them. Sourced; every function returns 77 where the archive is
# out of reach and nothing can be used instead, so that a caller reports a
# skip, never a pass.
#
# Each release has one tarball of mmdebstrap's minbase variant, kept in
# $chroots/RELEASE-tarball/chroot.tar.gz for a week, from which sbuild, autopkgtest
# and piuparts start; the release steps' chroot $chroots/RELEASE-steps is
# that tarball unpacked with the steps' packages installed by apt, and is
# made anew when the tarball is. Runs side by side share them: each folder
# has the lock file $chroots/NAME.lock, which a run holds shared for as long
# as it uses the folder and exclusive while it makes it, and a folder is
# made beside as NAME.new and moved into place whole, so that a half-made
# one is never used.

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

# Takes the lock $chroots/NAME.lock, on a descriptor of this shell that it
# keeps open, and makes the folder $chroots/NAME unless the one there will
# do: KEPT FOLDER says whether it will (0), must be made (1) or is a
# failure (2, with its reason), MAKE FOLDER makes it (77 for a skip) and
# USE FOLDER says which one is used. The lock is left shared, so that no
# run remakes the folder while this shell uses it.
# Usage: locked_make NAME KEPT MAKE USE.
locked_make() {
  local root=$chroots/$1 kept=$2 make=$3 use=$4 fd status=0
  mkdir -p "$chroots"
  exec {fd}>>"$root.lock"
  wait_for_lock -s "$fd" "$root"
  "$kept" "$root" || status=$?
  if [ "$status" -eq 1 ]; then
    # Shared gives way to exclusive only once every other run has let go,
    # and not at once: the folder is judged again, since another run may
    # have made it meanwhile.
    flock -u "$fd"
    wait_for_lock -x "$fd" "$root"
    status=0
    "$kept" "$root" || status=$?
    if [ "$status" -eq 1 ]; then
      rm -rf --one-file-system "$root.new"
      status=0
      "$make" "$root" || status=$?
      rm -rf --one-file-system "$root.new"
    fi
    flock -s "$fd"
  fi
  case $status in
    0) "$use" "$root" ;;
    77) return 77 ;;
    *) return 1 ;;
  esac
}

# Takes the lock on descriptor $2, shared (-s) or exclusive (-x) as $1
# says, and says so when it waits for another run that holds it on $3.
wait_for_lock() {
  flock -n "$1" "$2" && return 0
  echo "waiting for another run to let go of $3" >&2
  flock "$1" "$2"
}

# Sets tarball to the path of release $1's tarball, made unless a whole
# one is kept that is less than a week old, or older and the archive out
# of reach; a kept one of another release is a failure.
release_tarball() {
  chroot_release=$1
  tarball=$chroots/$1-tarball/chroot.tar.gz
  locked_make "$1-tarball" tarball_kept make_tarball tarball_used
}
tarball_kept() {
  local uri status=0
  [ -f "$1/chroot.tar.gz" ] && [ "$(cat "$1/.made" 2>/dev/null)" = "$chroot_release minbase" ] ||
    return 1
  same_release "$1" "$chroot_release" || return 2
  [ -n "$(find "$1/.made" -mtime +6)" ] || return 0
  uri=$(archive)
  archive_holds "$uri" "$chroot_release" 2>/dev/null || status=$?
  [ "$status" -eq 77 ] || return 1
  echo "the archive at $uri is out of reach: the tarball kept will do" >&2
}
tarball_used() {
  echo "using the tarball $1/chroot.tar.gz, made on $(date -r "$1/.made" '+%F %T')" \
    "from the archive of $(archive_date "$1")" >&2
}
make_tarball() {
  local root=$1 release=$chroot_release uri status=0
  uri=$(archive)
  [ -n "$uri" ] || { echo "no archive for this machine's release in apt's sources" >&2; return 1; }
  archive_holds "$uri" "$release" || status=$?
  if [ "$status" -eq 77 ]; then
    echo "SKIPPED: Debian $release: the archive at $uri is out of reach" >&2
    return 77
  fi
  [ "$status" -eq 0 ] || return 1
  echo "making the tarball $root/chroot.tar.gz of Debian $release from $uri" >&2
  mkdir "$root.new"
  # Release files are still checked against Debian's keys, but not for
  # their age: the copy of the archive that a closed machine reaches may be
  # frozen, and testing's Release file expires after a week. The date of
  # the one used is kept and shown instead. In a mount namespace of its own,
  # so that nothing it mounts outlives it however it ends.
  # shellcheck disable=SC2016 # expanded by mmdebstrap's hook
  if ! unshare --mount --propagation private -- mmdebstrap --quiet --variant=minbase \
    --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    --aptopt='Acquire::Check-Valid-Until "false"' \
    --customize-hook='grep -h -E "^(Codename|Suite|Date): " "$1"/var/lib/apt/lists/*_InRelease >'"$(printf %q "$root.new/.release")" \
    "$release" "$root.new/chroot.tar.gz" "$uri" >&2; then
    echo "Debian $release: no tarball could be made from $uri" >&2
    return 1
  fi
  same_release "$root.new" "$release" || return 1
  echo "$release minbase" >"$root.new/.made"
  rm -rf --one-file-system "$root"
  mv "$root.new" "$root"
}

# Sets chroot to the folder of release $1's chroot for the release steps,
# with the packages $2 (comma-separated) and any that it had before: its
# tarball unpacked and the packages installed by apt, unless a whole one
# with them all is kept that was made from the tarball as it is now.
release_chroot() {
  release_tarball "$1" || return
  # shellcheck disable=SC2034 # for the caller
  chroot=$chroots/$1-steps
  chroot_packages=$2
  locked_make "$1-steps" chroot_kept make_steps_chroot chroot_used
}
chroot_kept() {
  local made package
  [ -f "$1/.made" ] && [ ! "${tarball%/*}/.made" -nt "$1/.made" ] || return 1
  read -r made <"$1/.made"
  for package in ${chroot_packages//,/ }; do
    [[ ",$made," == *",$package,"* ]] || return 1
  done
  same_release "$1" "$chroot_release" || return 2
}
chroot_used() {
  echo "using the chroot $1, made on $(date -r "$1/.made" '+%F %T')" \
    "from the archive of $(archive_date "$1")" >&2
}
make_steps_chroot() {
  local root=$1 release=$chroot_release made="" packages status=0
  [ ! -f "$root/.made" ] || read -r made <"$root/.made"
  packages=$(tr ',' '\n' <<<"$made,$chroot_packages" | awk 'NF && !seen[$0]++' | paste -s -d ,)
  archive_holds "$(archive)" "$release" || status=$?
  if [ "$status" -eq 77 ]; then
    echo "SKIPPED: Debian $release: the archive is out of reach, and no chroot is kept" \
      "with $packages" >&2
    return 77
  fi
  [ "$status" -eq 0 ] || return 1
  echo "making the chroot $root from the tarball, with $packages" >&2
  mkdir "$root.new"
  tar -xf "$tarball" -C "$root.new"
  cp "${tarball%/*}/.release" "$root.new/.release"
  # Apt's name server for the install alone, as mmdebstrap has it.
  cp /etc/resolv.conf "$root.new/etc/resolv.conf"
  # shellcheck disable=SC2016 # expanded by the shell inside the chroot
  if ! in_chroot "$root.new" 'apt-get update -q && DEBIAN_FRONTEND=noninteractive \
    apt-get install -q -y --no-install-recommends ${1//,/ } && apt-get clean' \
    install "$packages" >"$root.new/.log" 2>&1; then
    cat "$root.new/.log" >&2
    echo "Debian $release: $packages could not be installed in $root" >&2
    return 1
  fi
  rm -f "$root.new/.log" "$root.new/etc/resolv.conf"
  echo "$packages" >"$root.new/.made"
  rm -rf --one-file-system "$root"
  mv "$root.new" "$root"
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

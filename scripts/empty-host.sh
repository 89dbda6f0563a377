#!/usr/bin/env bash
# Runs a command with empty host folders and names what it leaves in them:
#   empty-host.sh STATE CMD [ARGS...]
# The command runs in a private mount namespace in which /opt, /var/tmp and
# /tmp are empty folders, /etc, /usr and /var are overlays of the machine's
# folders whose changes are kept apart, /etc/kavri and /usr/local/kavri are
# absent (or empty, where the machine has them), as on a fresh host, with
# TMPDIR=/tmp/w for the command's own temporary files. The folders lie in
# STATE (emptied first). The checkout holding this script, the working folder,
# STATE and the folders named in HOST_CHECK_KEEP (one a line: a build folder
# elsewhere), and the command's folder when it lies in /opt, /var/tmp or /tmp,
# are bound back at their own paths wherever they lie inside those folders:
# the command reads and writes them as on the machine, wherever the checkout
# lies. A folder that is /, one of those folders or holds one is not bound
# back (a working folder /tmp is the empty one).
# Afterwards every file or folder that appeared in those folders (outside
# TMPDIR and the folders bound back, the folders made to hold them not named
# either), and any new entry of / itself, is named on stderr ("empty-host:
# left PATH"), the list kept in STATE/left.txt and what appeared in /opt,
# /var/tmp and /tmp kept in STATE/opt, var-tmp and tmp; the exit status is
# then 3, else the command's. Python writes no byte-code caches meanwhile.
# The check needs root (unshare --mount and mount): without root, or with
# HOST_CHECK=off, the command runs on the machine's folders, unchecked, after
# a notice; as root, a namespace that cannot be made is an error (exit 2).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
overlays=(/etc /usr /var)
# Folders of an installed kavri below the overlays, emptied.
emptied=(/etc/kavri /usr/local/kavri)
# Emptied folders made of STATE's own: STATE/opt, var-tmp, tmp.
covered=(/opt /var/tmp /tmp)

# Whether $1 lies in $2 (or is it).
within() {
  [ "$1" = "$2" ] || [ "${1#"$2"/}" != "$1" ] || [ "$2" = / ]
}

if [ "${1:-}" = --inside ]; then
  shift
  state=$1 dir=$2 count=$3
  shift 3
  keep=("${@:1:count}")
  shift "$count"
  # STATE by a reference taken now: it stays reachable, with the layers on
  # it, when /tmp or /var/tmp holding it is covered.
  exec {sfd}<"$state"
  S=/proc/self/fd/$sfd
  L=$S/layers
  # Other roots' controller nodes leave this namespace at once.
  . "$here/scripts/lib/fuse-mounts.sh"
  dropFuseMounts
  # The machine's mounts that are seen, before this script adds its own: not
  # one on a folder another mount covers (a mount on a folder holding it, or
  # on its own root), nor one on a mount that is not reached (as the folders
  # of another empty-host run, under its overlays).
  mapfile -t mounted < <(awk '
    function reach(i, p) {
      if (i in done) return done[i]
      done[i] = 0
      p = up[i] in row ? row[up[i]] : 0
      done[i] = !aside[i] && (p == 0 || p == i || (reach(p) && (at[i] == at[p] || !(p in topped))))
      return done[i]
    }
    { id[NR] = $1; up[NR] = $2; at[NR] = $5; row[$1] = NR }
    END {
      for (i = 1; i <= NR; i++)
        for (j = 1; j <= NR; j++)
          if (j != i && up[j] == id[i] && at[j] == at[i]) topped[i] = 1
          else if (j != i && up[j] == up[i] && at[j] != at[i] && index(at[i], at[j] == "/" ? "/" : at[j] "/") == 1) aside[i] = 1
      for (i = 1; i <= NR; i++) if (reach(i) && !(i in topped)) print at[i]
    }' /proc/self/mountinfo)
  # -c: paths through $S are not resolved by name, which covering changes.
  mount -c -t tmpfs -o size=256m,mode=0700 empty-host-layers "$L"
  # The folders to bind back, taken before anything covers them.
  for i in "${!keep[@]}"; do
    mkdir "$L/keep.$i"
    mount -c --bind "${keep[i]}" "$L/keep.$i"
  done
  for folder in "${overlays[@]}"; do
    name=${folder#/}
    mkdir "$L/$name" "$L/$name.work" "$L/$name.orig"
    # The mounts below the folder (a container's hosts or resolv.conf) are
    # kept: bound aside first, then again over the overlay.
    subs=()
    for m in "${mounted[@]}"; do
      printf -v m %b "$m"
      [ "${m#"$folder"/}" = "$m" ] || subs+=("$m")
    done
    [ "${#subs[@]}" = 0 ] || mount -c --rbind "$folder" "$L/$name.orig"
    mount -c -t overlay empty-host -o "lowerdir=$folder,upperdir=$L/$name,workdir=$L/$name.work" "$folder"
    for m in "${subs[@]}"; do
      mount -c --bind "$L/$name.orig${m#"$folder"}" "$m"
    done
  done
  for folder in "${emptied[@]}"; do
    if [ -d "$folder" ]; then
      mkdir -m 0755 "$L/empty${folder//\//.}"
      mount -c --bind "$L/empty${folder//\//.}" "$folder"
    fi
  done
  mount -c --bind "$S/opt" /opt
  mount -c --bind "$S/var-tmp" /var/tmp
  mount -c --bind "$S/tmp" /tmp
  # Each folder back at its path; the folders made to hold it are its own.
  for i in "${!keep[@]}"; do
    mkdir -p "${keep[i]}"
    mount -c --bind "$L/keep.$i" "${keep[i]}"
  done
  # STATE's own folders are /opt, /var/tmp and /tmp: not seen twice.
  mkdir -m 0555 "$L/hidden"
  for f in opt var-tmp tmp; do
    mount -c --bind "$L/hidden" "$state/$f"
  done
  # Short, as the machine's /tmp/NAME would be: paths show in logs and
  # socket names. Not a folder holding one bound back.
  work=/tmp/w n=
  while [ -e "$work$n" ]; do n=$((${n:-0} + 1)); done
  work=$work$n
  mkdir -m 1777 "$work"
  rc=0
  (
    exec {sfd}<&-
    cd "$dir" && TMPDIR=$work PYTHONDONTWRITEBYTECODE=1 exec "$@"
  ) || rc=$?
  rm -rf "$work" 2>/dev/null || true
  # What appeared in folder $1, named as $2, but what lies in the named
  # folders $3... (the command's TMPDIR, the folders bound back) and the
  # folders holding those.
  list() {
    local from=$1 as=$2 k
    shift 2
    local skip=() pat
    for k in "$@"; do
      within "$k" "$as" || continue
      # The name as a find pattern: its wildcard characters taken literally.
      pat=$(printf '%s' ".${k#"$as"}" | sed 's/[][*?\\]/\\&/g')
      skip+=(-path "$pat" -prune -o)
    done
    (cd "$from" && find . -mindepth 1 "${skip[@]}" -print 2>/dev/null | sed "s|^\.|$as|") |
      awk 'BEGIN { for (i = 1; i < ARGC; i++) held[ARGV[i]]; ARGC = 1 }
        { p = $0; for (k in held) if (p == k || index(k, p "/") == 1) next; print }' "$@" || true
  }
  {
    list /opt /opt "${keep[@]}"
    list /var/tmp /var/tmp "${keep[@]}"
    for folder in "${emptied[@]}"; do
      [ ! -d "$L/empty${folder//\//.}" ] || list "$L/empty${folder//\//.}" "$folder" "${keep[@]}"
    done
    for folder in "${overlays[@]}"; do
      if [ "$folder" = /var ]; then
        list "$L/var" /var /var/tmp "${keep[@]}"
      else
        list "$L/${folder#/}" "$folder" "${keep[@]}"
      fi
    done
    list /tmp /tmp "$work" "${keep[@]}"
  } | LC_ALL=C sort >"$S/left.txt"
  exit "$rc"
fi

[ $# -ge 2 ] || {
  sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0" >&2
  exit 2
}
state=$1
shift
if [ "${HOST_CHECK:-}" = off ] || [ "$(id -u)" != 0 ]; then
  echo "empty-host: ${HOST_CHECK:+HOST_CHECK=off: }the command runs on the machine's own folders, unchecked" \
    "(the check needs root)" >&2
  exec "$@"
fi
mkdir -p "$state"
state=$(cd "$state" && pwd -P)
# Whether $1 is /, one of the folders made empty or overlaid, or holds one.
holds_covered() {
  local f
  for f in "${overlays[@]}" "${emptied[@]}" "${covered[@]}"; do
    within "$f" "$1" && return 0
  done
  return 1
}
if holds_covered "$state"; then
  echo "empty-host: STATE must not be /, /opt, /etc, /usr, /var, /tmp or a folder holding one: $state" >&2
  exit 2
fi
rm -rf "${state:?}"/{opt,var-tmp,tmp,layers,left.txt}
mkdir -m 0755 "$state/opt"
mkdir -m 1777 "$state/var-tmp" "$state/tmp"
mkdir -m 0700 "$state/layers"

# The folders to bind back: each as named and as it resolves, where it lies in
# a folder made empty or overlaid.
keep=()
add_keep() { # FOLDER [only-emptied]
  local p form f
  p=$1
  [ -n "$p" ] && [ -d "$p" ] || return 0
  case $p in /*) ;; *) p=$PWD/$p ;; esac
  for form in "$(cd "$p" && pwd -L)" "$(cd "$p" && pwd -P)"; do
    holds_covered "$form" && continue
    for f in "${covered[@]}" "${emptied[@]}" ${2:+skip} "${overlays[@]}"; do
      [ "$f" != skip ] || break
      if within "$form" "$f"; then
        keep+=("$form")
        break
      fi
    done
  done
}
add_keep "$state"
add_keep "$PWD"
add_keep "$here"
while IFS= read -r extra; do
  add_keep "$extra"
done <<<"${HOST_CHECK_KEEP:-}"
cmd=$(command -v -- "$1" || true)
if [[ $cmd == */* ]]; then
  add_keep "$(dirname -- "$cmd")" only-emptied
  add_keep "$(dirname -- "$(readlink -f -- "$cmd")")" only-emptied
fi
# Those not inside another, each once.
outer=()
if [ "${#keep[@]}" -gt 0 ]; then
  mapfile -t keep < <(printf '%s\n' "${keep[@]}" | LC_ALL=C sort -u)
  for k in "${keep[@]}"; do
    inside=0
    for o in "${outer[@]}"; do
      within "$k" "$o" && inside=1
    done
    [ "$inside" = 1 ] || outer+=("$k")
  done
fi
top=$(LC_ALL=C ls -A /)
rc=0
unshare --mount --propagation private -- bash "$0" --inside "$state" "$PWD" "${#outer[@]}" "${outer[@]}" "$@" || rc=$?
rmdir "$state/layers" 2>/dev/null || true
if [ ! -f "$state/left.txt" ]; then
  echo "empty-host: no private mount namespace could be made (unshare --mount, mount); HOST_CHECK=off runs unchecked" >&2
  exit 2
fi
# A new entry of / was made on the machine itself: named as well.
LC_ALL=C comm -13 <(echo "$top") <(LC_ALL=C ls -A /) | sed 's|^|/|' >>"$state/left.txt"
if [ -s "$state/left.txt" ]; then
  sed 's/^/empty-host: left /' "$state/left.txt" >&2
  exit 3
fi
exit "$rc"

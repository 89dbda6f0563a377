#!/usr/bin/env bash
# Runs a command with empty host folders and names what it leaves in them:
#   empty-host.sh STATE CMD [ARGS...]
# The command runs in a private mount namespace in which /opt and /var/tmp are
# empty folders, /etc, /usr and /var are overlays of the machine's folders
# whose changes are kept apart, /etc/kavri and /usr/local/kavri are absent (or
# empty, where the machine has them), as on a fresh host, and /tmp is an empty
# folder, with TMPDIR=/tmp/w for the command's own temporary files. The
# folders lie in STATE (emptied first; not under /opt, /etc, /usr or /var).
# When STATE, the working folder, the command or this checkout lies in /tmp,
# /tmp stays the machine's and is not checked.
# Afterwards every file or folder that appeared in those folders (outside
# TMPDIR), and any new entry of / itself, is named on stderr ("empty-host:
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

if [ "${1:-}" = --inside ]; then
  shift
  state=$1 cover_tmp=$2 dir=$3
  shift 3
  layers=$state/layers
  # Other roots' controller nodes leave this namespace at once.
  . "$here/scripts/lib/fuse-mounts.sh"
  dropFuseMounts
  mount -t tmpfs -o size=256m,mode=0700 empty-host-layers "$layers"
  for folder in "${overlays[@]}"; do
    name=${folder#/}
    mkdir "$layers/$name" "$layers/$name.work" "$layers/$name.orig"
    # The mounts below the folder (a container's hosts or resolv.conf) are
    # kept: bound aside first, then again over the overlay.
    mapfile -t subs < <(awk -v f="$folder/" 'index($5, f) == 1 { print $5 }' /proc/self/mountinfo)
    [ "${#subs[@]}" = 0 ] || mount --rbind "$folder" "$layers/$name.orig"
    mount -t overlay empty-host -o "lowerdir=$folder,upperdir=$layers/$name,workdir=$layers/$name.work" "$folder"
    for m in "${subs[@]}"; do
      mount --bind "$layers/$name.orig${m#"$folder"}" "$m"
    done
  done
  for folder in "${emptied[@]}"; do
    if [ -d "$folder" ]; then
      mkdir -m 0755 "$layers/empty${folder//\//.}"
      mount --bind "$layers/empty${folder//\//.}" "$folder"
    fi
  done
  mount --bind "$state/opt" /opt
  mount --bind "$state/var-tmp" /var/tmp
  if [ "$cover_tmp" = 1 ]; then
    mount --bind "$state/tmp" /tmp
    # Short, as the machine's /tmp/NAME would be: paths show in logs and
    # socket names.
    work=/tmp/w
    mkdir -m 1777 "$work"
  else
    work=$(mktemp -d /tmp/eh.XXXXXX)
    chmod 1777 "$work"
  fi
  rc=0
  (cd "$dir" && TMPDIR=$work PYTHONDONTWRITEBYTECODE=1 exec "$@") || rc=$?
  rm -rf "$work" 2>/dev/null || true
  # What appeared in folder $1, named as $2, but for the entry $3 (the
  # command's TMPDIR, or what lies under the mount on /var/tmp).
  list() {
    (cd "$1" && find . -mindepth 1 -path "./${3:-}" -prune -o -print 2>/dev/null | sed "s|^\.|$2|") || true
  }
  {
    list /opt /opt
    list /var/tmp /var/tmp
    for folder in "${emptied[@]}"; do
      [ ! -d "$layers/empty${folder//\//.}" ] || list "$layers/empty${folder//\//.}" "$folder"
    done
    for folder in "${overlays[@]}"; do
      list "$layers/${folder#/}" "$folder" "$([ "$folder" = /var ] && echo tmp)"
    done
    [ "$cover_tmp" = 0 ] || list /tmp /tmp "${work#/tmp/}"
  } | LC_ALL=C sort >"$state/left.txt"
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
case "$state/" in
  /opt/* | /etc/* | /usr/* | /var/*)
    echo "empty-host: STATE must not lie under /opt, /etc, /usr or /var: $state" >&2
    exit 2
    ;;
esac
rm -rf "${state:?}"/{opt,var-tmp,tmp,layers,left.txt}
mkdir -m 0755 "$state/opt"
mkdir -m 1777 "$state/var-tmp" "$state/tmp"
mkdir -m 0700 "$state/layers"
cover_tmp=1
cmd=$(command -v "$1" || echo "$1")
for p in "$state" "$PWD" "$cmd" "$here"; do
  case "$(readlink -f "$p")/" in /tmp/*) cover_tmp=0 ;; esac
done
[ "$cover_tmp" = 1 ] || echo "empty-host: /tmp holds the command or its folders: it stays the machine's, unchecked" >&2
top=$(LC_ALL=C ls -A /)
rc=0
unshare --mount --propagation private -- bash "$0" --inside "$state" "$cover_tmp" "$PWD" "$@" || rc=$?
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

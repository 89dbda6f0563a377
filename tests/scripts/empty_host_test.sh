#!/usr/bin/env bash
# scripts/empty-host.sh: the command sees empty /opt, /var/tmp and /tmp and no
# /etc/kavri or /usr/local/kavri; what it leaves there (and in /var) is named
# and fails the run (status 3), while the machine's folders stay untouched;
# its own TMPDIR files are not named; a clean command's status comes through;
# a mount below /etc stays. Skipped (77) without root.
#   empty_host_test.sh CHECKOUT WORKFOLDER
set -euo pipefail
src=$1 work=$2
guard=$src/scripts/empty-host.sh
if [ "$(id -u)" != 0 ]; then
  out=$(bash "$guard" "$work/state" true 2>&1)
  [[ $out == *"unchecked"* ]] || { echo "no notice without root: $out"; exit 1; }
  echo "not root: the check cannot run here"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
tag=probe.$$.$RANDOM
fail() {
  echo "FAIL: $*"
  exit 1
}

# The probe writes only where /opt is not the machine's.
files=(/opt/kavri/tmp /var/tmp/kavri /etc/kavri /tmp/stagingdirectory /usr/local/kavri /var/log/vrell)
probe='
  [ "$(stat -c %d:%i /opt)" != "$1" ] || { echo "the machine'"'"'s /opt is visible"; exit 99; }
  [ -z "$(find /opt /var/tmp -mindepth 1)" ] || { echo "/opt or /var/tmp not empty"; exit 98; }
  [ -z "$(find /etc/kavri /usr/local/kavri -mindepth 1 2>/dev/null)" ] || { echo "kavri folders not empty"; exit 97; }
  case "$TMPDIR" in /tmp/*) ;; *) echo "TMPDIR outside /tmp: $TMPDIR"; exit 96 ;; esac
  shift 2
  for f; do mkdir -p "$f" && touch "$f/$tag"; done
  touch "$TMPDIR/$tag"
'
rc=0
err=$(cd "$work" && tag=$tag bash "$guard" "$work/state" bash -c "$probe" probe "$(stat -c %d:%i /opt)" "$tag" \
  "${files[@]}" 2>&1 >/dev/null) || rc=$?
[ "$rc" = 3 ] || fail "status $rc, not 3: $err"
# Each file is named, and nothing else but the folders on the way to them.
for f in "${files[@]}"; do
  grep -qx "empty-host: left $f/$tag" <<<"$err" || fail "$f/$tag not named: $err"
done
while read -r line; do
  path=${line#empty-host: left }
  [[ " ${files[*]/%//$tag} " == *" $path"[/\ ]* ]] || fail "named beside the files: $line"
done <<<"$err"
[ -f "$work/state/opt/kavri/tmp/$tag" ] || fail "what appeared in /opt is not kept"
for f in "${files[@]}"; do
  [ ! -e "$f/$tag" ] || fail "written on the machine: $f/$tag"
done

# A command that leaves nothing: its status, nothing named.
rc=0
err=$(cd "$work" && bash "$guard" "$work/state" bash -c 'touch "$TMPDIR/own"; exit 5' 2>&1) || rc=$?
[ "$rc" = 5 ] || fail "status $rc, not 5: $err"
[ -z "$err" ] || fail "named for a clean command: $err"
[ ! -s "$work/state/left.txt" ] || fail "left.txt not empty"

# A file mounted below /etc (a container's hosts file) is still seen there.
echo "bound $tag" >"$work/hosts"
seen=$(unshare --mount --propagation private -- bash -c \
  'mount --bind "$1" /etc/hosts && cd "$2" && bash "$3" "$2/state" cat /etc/hosts' _ "$work/hosts" "$work" "$guard")
[ "$seen" = "bound $tag" ] || fail "the mount below /etc is lost: $seen"
echo "ok"

#!/usr/bin/env bash
# scripts/empty-host.sh: the command sees empty /opt, /var/tmp and /tmp and no
# /etc/kavri or /usr/local/kavri; what it leaves there (and in /var) is named
# and fails the run (status 3), while the machine's folders stay untouched;
# its own TMPDIR files are not named; a clean command's status comes through;
# a mount below /etc stays. So wherever the checkout and the working folder
# lie: here, and from copies under /tmp, under /var/tmp and under folders whose
# names hold blanks, where they are bound back, read and written through and
# not named, while a file beside them is; and so inside such a run from a
# checkout under /var/tmp, testing a checkout under /tmp. A failing row shows
# what the probe found. Skipped (77) without root.
#   empty_host_test.sh CHECKOUT WORKFOLDER
set -euo pipefail
src=$1 work=$2
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
if [ "$(id -u)" != 0 ]; then
  out=$(bash "$src/scripts/empty-host.sh" "$work/state" true 2>&1)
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
# The places made under the machine's /tmp and /var/tmp, removed at the end.
made=()
cleanup() { [ "${#made[@]}" = 0 ] || rm -rf "${made[@]}"; }
trap cleanup EXIT
place() { # VAR BASE: VAR names a new folder in BASE
  printf -v "$1" %s "$(mktemp -d "$2/eh-test.$tag.XXXXXX")"
  made+=("${!1}")
}
# A copy of what the script needs, as a checkout at $1.
copy_checkout() {
  mkdir -p "$1/scripts/lib"
  cp "$src/scripts/empty-host.sh" "$1/scripts/"
  cp "$src/scripts/lib/fuse-mounts.sh" "$1/scripts/lib/"
}

# The probe writes only where /opt is not the machine's; the folders bound
# back ($3, $4) and the folders holding them are all /opt, /var/tmp and /tmp
# hold besides TMPDIR; it reads the checkout and writes into both.
files=(/opt/kavri/tmp /var/tmp/kavri /etc/kavri /tmp/stagingdirectory /usr/local/kavri /var/log/vrell)
probe='
  [ "$(stat -c %d:%i /opt)" != "$1" ] || { echo "the machine'"'"'s /opt is visible"; exit 99; }
  co=$3 wd=$4 beside=$5
  shift 5
  # The folders bound back: the checkout, the working folder and those
  # HOST_CHECK_KEEP names (the checkout of an outer run), and what holds them.
  mapfile -t kept < <(printf "%s\n" "$co" "$wd" "${HOST_CHECK_KEEP:-}")
  held() {
    case "$1" in "$TMPDIR" | "$TMPDIR"/*) return 0 ;; esac
    local k
    for k in "${kept[@]}"; do
      [ -n "$k" ] || continue
      case "$1" in "$k" | "$k"/*) return 0 ;; esac
      case "$k/" in "$1"/*) return 0 ;; esac
    done
    return 1
  }
  while IFS= read -r p; do
    held "$p" || { echo "/opt, /var/tmp or /tmp holds $p"; exit 98; }
  done < <(find /opt /var/tmp /tmp -mindepth 1)
  [ -z "$(find /etc/kavri /usr/local/kavri -mindepth 1 2>/dev/null)" ] || { echo "kavri folders not empty"; exit 97; }
  case "$TMPDIR" in /tmp/*) ;; *) echo "TMPDIR outside /tmp: $TMPDIR"; exit 96 ;; esac
  [ "$PWD" = "$wd" ] || { echo "runs in $PWD, not $wd"; exit 95; }
  grep -q "empty-host.sh STATE" "$co/scripts/empty-host.sh" || { echo "the checkout cannot be read"; exit 94; }
  echo "$tag" >"$co/written.$tag" && echo "$tag" >"$wd/written.$tag" || { echo "cannot write back"; exit 93; }
  for f; do mkdir -p "$f" && touch "$f/$tag"; done
  touch "$TMPDIR/$tag" "$beside"
'
# One place: a copy of the checkout made at $1, the working folder $2 (STATE
# in it), a folder of the machine's /tmp or /var/tmp holding one of them, where
# a file is written beside them ($3).
check_place() {
  local co=$1 wd=$2 beside=$3/beside.$tag
  copy_checkout "$co"
  mkdir -p "$wd"
  local guard=$co/scripts/empty-host.sh rc=0 err expected said
  # The probe says on standard output what it found; the guard names on
  # standard error what was left.
  err=$(cd "$wd" && tag=$tag bash "$guard" "$wd/state" bash -c "$probe" probe "$(stat -c %d:%i /opt)" "$tag" \
    "$co" "$wd" "$beside" "${files[@]}" 2>&1 >"$work/probe.out") || rc=$?
  said=$(cat "$work/probe.out")
  [ "$rc" = 3 ] || fail "$co: status $rc, not 3: ${said:+the probe: $said; }$err"
  # Each file is named, and nothing else but the folders on the way to them.
  expected=("${files[@]/%//$tag}" "$beside")
  for f in "${expected[@]}"; do
    grep -qxF "empty-host: left $f" <<<"$err" || fail "$co: $f not named: $err"
  done
  while read -r line; do
    path=${line#empty-host: left }
    for f in "${expected[@]}"; do
      [ "$path" = "$f" ] || [ "${f#"$path"/}" != "$f" ] && continue 2
    done
    fail "$co: named beside the files: $line"
  done <<<"$err"
  for d in "$co" "$wd" "$(dirname "$co")" "$(dirname "$wd")"; do
    ! grep -qxF "empty-host: left $d" <<<"$err" || fail "$co: the folder bound back or holding one is named: $d"
  done
  [ -f "$wd/state/opt/kavri/tmp/$tag" ] || fail "$co: what appeared in /opt is not kept"
  for f in "$co" "$wd"; do
    [ "$(cat "$f/written.$tag" 2>/dev/null)" = "$tag" ] || fail "$co: not written through to $f"
  done
  for f in "${files[@]}"; do
    [ ! -e "$f/$tag" ] || fail "$co: written on the machine: $f/$tag"
  done
  [ ! -e "$beside" ] || fail "$co: written on the machine: $beside"
  # Nothing new of this run in the machine's /tmp or /var/tmp but the places
  # (where other runs make and remove folders while find walks them).
  local stray
  stray=$({ find /tmp /var/tmp -maxdepth 3 -name "*$tag*" 2>/dev/null || true; } | while IFS= read -r p; do
    case "$p" in /tmp/eh-test."$tag".* | /var/tmp/eh-test."$tag".*) ;; *) echo "$p" ;; esac
  done)
  [ -z "$stray" ] || fail "$co: left on the machine: $stray"

  # A command that leaves nothing: its status, nothing named.
  rc=0
  err=$(cd "$wd" && bash "$guard" "$wd/state" bash -c 'touch "$TMPDIR/own" written.clean; exit 5' 2>&1) || rc=$?
  [ "$rc" = 5 ] || fail "$co: status $rc, not 5: $err"
  [ -z "$err" ] || fail "$co: named for a clean command: $err"
  [ ! -s "$wd/state/left.txt" ] || fail "$co: left.txt not empty"
  [ -f "$wd/written.clean" ] || fail "$co: the working folder is not written through"
}

# Copies here, under /tmp and under /var/tmp, the working folder inside; a
# copy under folders with blanks, here and under /var/tmp; a copy under
# /var/tmp run from a working folder with a blank in /tmp.
check_place "$work/co" "$work/co/build/test" /tmp
place t /tmp
check_place "$t/co" "$t/co/build/test" "$t"
place v /var/tmp
check_place "$v/co" "$v/co/build/test" "$v"
check_place "$work/with blank/c o" "$work/with blank/c o/build  dir" /tmp
place v /var/tmp
check_place "$v/with blank/c o" "$v/with blank/c o/build  dir" "$v"
place v /var/tmp
place t /tmp
check_place "$v/co" "$t/build dir" "$t"

# This test again inside a run from a checkout under /var/tmp, as CTest runs
# it there: that run's own mounts below /var are not taken for the machine's.
# Not where this test already runs inside one (CTest under scripts/test.sh):
# overlays stack two deep at most; there the rows above are such a run.
inside=$(awk '$5 == "/etc" { for (i = 7; i < NF; i++) if ($i == "-") print $(i + 1), $(i + 2) }' /proc/self/mountinfo)
if [ -z "${EMPTY_HOST_TEST_INNER:-}" ] && [[ $inside != *"overlay empty-host"* ]]; then
  place n /var/tmp
  copy_checkout "$n/c o"
  mkdir -p "$n/c o/build"
  # The checkout the inner run tests, a copy of this one under /tmp, as a
  # checkout there is: bound back as a folder named apart, and seen so by the
  # inner run's own rows.
  place s /tmp
  copy_checkout "$s/co"
  mkdir -p "$s/co/tests/scripts"
  cp "$self" "$s/co/tests/scripts/"
  rc=0
  out=$(cd "$n/c o/build" && EMPTY_HOST_TEST_INNER=1 HOST_CHECK_KEEP=$s/co \
    bash "$n/c o/scripts/empty-host.sh" "$n/c o/build/state" \
    bash "$s/co/tests/scripts/$(basename "$self")" "$s/co" "$n/c o/build/inner" 2>&1) || rc=$?
  [ "$rc" = 0 ] && [ "${out##*$'\n'}" = ok ] || fail "run inside a run from /var/tmp: status $rc: $out"
fi

# A file mounted below /etc (a container's hosts file) is still seen there.
guard=$src/scripts/empty-host.sh
echo "bound $tag" >"$work/hosts"
seen=$(unshare --mount --propagation private -- bash -c \
  'mount --bind "$1" /etc/hosts && cd "$2" && bash "$3" "$2/state" cat /etc/hosts' _ "$work/hosts" "$work" "$guard")
[ "$seen" = "bound $tag" ] || fail "the mount below /etc is lost: $seen"
echo "ok"

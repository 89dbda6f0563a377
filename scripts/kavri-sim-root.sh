#!/usr/bin/env bash
# Sets up a temporary root for a hand-run demo of kavri against zuvsim:
#   kavri-sim-root.sh start ROOT [BUILD]   install kavri and its data into ROOT (made if missing), start
#                                          zuvsim there, print what to run next; BUILD: see scripts/lib/sim-root.sh
#   kavri-sim-root.sh env ROOT             print the exports the program needs (eval it); kavri is then on PATH
#   kavri-sim-root.sh ctl ROOT COMMAND...  send one control command to zuvsim, print the reply
#   kavri-sim-root.sh service ROOT         wait until the root's kavri service runs (60 s at most), print its pid
#   kavri-sim-root.sh stop ROOT            stop every kavri service of the root, and zuvsim (it unmounts its nodes)
# The root holds the host's service script of kavri, as its package installs
# it, and the fake esxcli runs and stops the service: kavri /register, /start,
# /stop and the mode settings work there.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
commands="start env ctl service stop"
. "$src/scripts/lib/sim-root.sh" "$@"
pidfile=$root/var/run/vmware/daemon-kavri-kavri.pid

# The pid of the root's kavri service, when one runs.
servicePid() {
  local pid
  [ -f "$pidfile" ] || return 1
  pid=$(tr -dc '0-9' < "$pidfile")
  [ -n "$pid" ] && kill -0 "$pid" 2> /dev/null && echo "$pid"
}

# The pids of every kavri service of the root, whatever its pid file says:
# the root's program run with /svc or with no argument.
servicePids() {
  local p exe argv prog
  prog=$(cd "$root" && pwd -P)/opt/kavri/bin/kavri
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2> /dev/null) || continue
    [ "${exe% (deleted)}" = "$prog" ] || continue
    mapfile -d '' -t argv < "$p/cmdline" 2> /dev/null || continue
    if [ "${#argv[@]}" -lt 2 ] || [ -z "${argv[1]}" ] || [[ ${argv[1],,} == */svc* ]]; then
      echo "${p#/proc/}"
    fi
  done
}

# True while the process runs (one that ended, its parent not yet told, does not).
running() {
  local state
  state=$(sed -n 's/^.*) \(.\).*/\1/p' "/proc/$1/stat" 2> /dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

ctl() {
  python3 - "$root/zuvsim/control.sock" "$*" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall((sys.argv[2] + "\n").encode())
buf = b""
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    buf += chunk
    lines = buf.decode(errors="replace").split("\n")
    if any(l == "OK" or l.startswith("ERR") for l in lines):
        break
for l in lines:
    if l == "OK":
        break
    if l.startswith("ERR"):
        print(l, file=sys.stderr)
        sys.exit(1)
    print(l)
PY
}

case $cmd in
start)
  build=$(simBuild "${3:-}" bin/kavri bin/zuvsim)
  echo "$build" > "$root/.build"
  mkdir -p "$root"/opt/kavri/bin "$root"/opt/kavri/data "$root"/var/run/vmware "$root"/dev "$root"/zuvsim \
    "$root"/vmfs/devices/char/vmkdriver "$root"/etc
  install -m 0755 "$build/bin/kavri" "$root/opt/kavri/bin/kavri"
  # The host's service script (kavri finds the service registered by it).
  cat > "$root/opt/kavri/bin/kavrid.sh" <<'SH'
#!/bin/sh
# The kavri service of this root: the host's daemon control starts and stops it.
case "$1" in
start | stop) exec esxcli daemon control "$1" -s kavri ;;
*) echo "usage: kavrid.sh start|stop" >&2; exit 2 ;;
esac
SH
  chmod 0755 "$root/opt/kavri/bin/kavrid.sh"
  cp "$build"/data/* "$root/opt/kavri/data/"
  cp "$src/kavri/data/KAVRI_Zel10.json" "$src/kavri/data/KavriSettings.json" "$root/opt/kavri/data/"
  # The app-account key of a type-7 controller's app account, as an installation writes it.
  bash "$src/scripts/lib/app-key.sh" "$root"
  ln -sf /dev/urandom "$root/dev/urandom"
  hb=$root/.hostbin
  mkdir -p "$hb/lspci" "$hb/vmware" "$hb/esxcli"
  printf '%s\n' "0000:01:00.2 f1c7:3307 f1c7:00e4 255/   /     A V            Management controller" \
    > "$hb/lspci/devices"
  echo 1 > "$hb/vmware/default.rc"
  printf '0000:00:1c.0\n   Vendor ID: 0x103c\n   Device ID: 0x3306\n   Device ID: 0x3307\n   SubVendor ID: 0x1590\n   SubDevice ID: 0x00e4\n' \
    > "$hb/esxcli/pci.out"
  printf 'pci\thardware pci list\n' > "$hb/esxcli/answers"
  echo 0 > "$hb/esxcli/default.rc"
  # The fake host commands, but the real rpm with its database in the root
  # (the update's signature checks).
  mkdir -p "$hb/bin" "$root/var/lib/rpm"
  for f in "$src"/sim/hostbin/bin/*; do
    [ "$(basename "$f")" = rpm ] || ln -sf "$f" "$hb/bin/"
  done
  printf '#!/usr/bin/env bash\nexec /usr/bin/rpm --dbpath %q "$@"\n' "$root/var/lib/rpm" > "$hb/bin/rpm"
  chmod 755 "$hb/bin/rpm"
  "$build/bin/zuvsim" --root "$root" --control "$root/zuvsim/control.sock" > "$root/zuvsim/zuvsim.out" 2>&1 &
  echo $! > "$root/zuvsim/pid"
  for _ in $(seq 150); do
    grep -q READY "$root/zuvsim/zuvsim.out" 2>/dev/null && break
    sleep 0.1
  done
  grep -q READY "$root/zuvsim/zuvsim.out" || { cat "$root/zuvsim/zuvsim.out" >&2; exit 1; }
  cp "$root/zuvsim/pki/ca.pem" "$root/etc/zuv-ca.pem"
  ctl "model gen=6 sec=3" > /dev/null
  me="bash $(printf %q "$src/scripts/kavri-sim-root.sh")" q=$(printf %q "$root")
  cat <<EOT
kavri installed as $root/opt/kavri/bin/kavri (from $build), zuvsim running. Next:
  eval "\$($me env $q)"  # the exports; puts kavri on PATH
  kavri /version  # one command; kavri with no argument runs the service until stopped
  bash $(printf %q "$src/scripts/demo-update.sh") --prepare $q  # a baseline and the request /stage needs
  kavri /stage
  $me stop $q
EOT
  ;;
env)
  echo "export KAVRI_TEST_TIME_SCALE=50 KAVRI_TEST_ROOT='$root' HOSTBIN_STATE='$root/.hostbin'" \
    "PATH='$root/opt/kavri/bin:$root/.hostbin/bin':\"\$PATH\""
  ;;
ctl)
  shift 2
  ctl "$@"
  ;;
service)
  for _ in $(seq 600); do
    pid=$(servicePid) && { echo "the kavri service runs in $root (pid $pid)"; exit 0; }
    sleep 0.1
  done
  echo "no kavri service runs in $root" >&2
  exit 1
  ;;
stop)
  pids=$(servicePids)
  for pid in $pids; do kill -TERM "$pid" 2> /dev/null || true; done
  for pid in $pids; do
    while running "$pid"; do sleep 0.1; done
  done
  ctl quit > /dev/null 2>&1 || true
  pid=$(cat "$root/zuvsim/pid" 2>/dev/null || true)
  [ -n "$pid" ] && while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  ;;
esac

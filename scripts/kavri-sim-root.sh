#!/usr/bin/env bash
# Sets up a temporary root for a hand-run demo of kavri against zuvsim:
#   kavri-sim-root.sh start ROOT [BUILD]   install kavri and its data into ROOT (made if missing), start
#                                          zuvsim there, print what to run next; BUILD: see scripts/lib/sim-root.sh
#   kavri-sim-root.sh env ROOT             print the exports the program needs (eval it); kavri is then on PATH
#   kavri-sim-root.sh ctl ROOT COMMAND...  send one control command to zuvsim, print the reply
#   kavri-sim-root.sh service ROOT [SECONDS]
#                                          wait until the root's kavri service runs (60 s at most, or
#                                          SECONDS), print its pid; at the limit it fails
#   kavri-sim-root.sh wait ROOT WHAT [SECONDS]
#                                          wait until WHAT holds on the controller (120 s at most, or
#                                          SECONDS), print it; WHAT is MEMBER=VALUE of the tool's settings
#                                          page (RequestStatus=Staged, MessageID=ZuvQueuedUpdateCompleted) or
#                                          task.ID=STATE of a task of its queue (task.T1=Complete); at the
#                                          limit it fails, naming the value it saw and the end of the
#                                          service's log
#   kavri-sim-root.sh stop ROOT            stop every kavri service of the root, what host runs left
#                                          running, and zuvsim (it unmounts its nodes)
#   kavri-sim-root.sh host ROOT CMD [ARG...]
#                                          run CMD as a host sees the root: ROOT as / (chroot in a private
#                                          mount namespace with the system's program and library folders
#                                          bound in read-only, and a user namespace when the caller is not
#                                          root), no test root, the root's fake host commands on PATH; where
#                                          the namespaces are missing it fails and says why
# The root holds the host's service script of kavri, as its package installs
# it, and the fake esxcli runs and stops the service: kavri /register, /start,
# /stop and the mode settings work there. KAVRI_SIM_TIER=host at start makes
# the root host-shaped: env then defines kavri as a shell function that runs
# it through host, and demo-update.sh runs it so (a root's kavri runs one way
# only: the paths it stores are the host's, or the root's).
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/scripts/lib/steps.sh"
commands="start env ctl service wait stop host"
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

ctl() {
  python3 - "$root/zuvsim/control.sock" "$*" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1])
except OSError as e:
    sys.exit("zuvsim does not answer on %s (%s)" % (sys.argv[1], e.strerror or e))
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

# Runs its arguments in the root as a host sees it (scripts/lib/host-root.sh),
# in a user namespace as well when the caller is not root.
hostRun() {
  PATH=/usr/sbin:/usr/bin:/sbin:/bin
  local ns=(--mount --propagation private) need="a mount namespace" err
  if [ "$(id -u)" != 0 ]; then
    ns=(--user --map-root-user "${ns[@]}")
    need="user and mount namespaces"
  fi
  if ! err=$(unshare "${ns[@]}" chroot / true 2>&1); then
    echo "kavri-sim-root.sh host: cannot run host-shaped here: it needs $need and chroot (unshare ${ns[*]} chroot / true: ${err:-failed})" >&2
    exit 1
  fi
  # One process from here to CMD: its pid is CMD's.
  exec unshare "${ns[@]}" bash "$src/scripts/lib/host-root.sh" "$root" "$src" "$@"
}

# The processes that run chrooted in the root (host-shaped runs, a service
# one of them started), by id.
hostRunPids() {
  local here p
  here=$(cd "$root" && pwd -P)
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2> /dev/null)" = "$here" ] && echo "${p#/proc/}"
  done
  return 0
}

case $cmd in
start)
  case ${KAVRI_SIM_TIER:-plain} in
    plain | host) ;;
    *) echo "kavri-sim-root.sh start: KAVRI_SIM_TIER is plain or host, not $KAVRI_SIM_TIER" >&2; exit 2 ;;
  esac
  step "picking the build"
  build=$(simBuild "${3:-}" bin/kavri bin/zuvsim)
  echo "$build" > "$root/.build"
  echo "${KAVRI_SIM_TIER:-plain}" > "$root/.tier"
  step "installing kavri into the root"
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
  step "writing the app-account key"
  bash "$src/scripts/lib/app-key.sh" "$root"
  # A random-number node of its own (the host-shaped run reads it too), or
  # where nodes cannot be made, a link to the machine's.
  [ -c "$root/dev/urandom" ] || mknod -m 0666 "$root/dev/urandom" c 1 9 2> /dev/null ||
    ln -sf /dev/urandom "$root/dev/urandom"
  step "setting up the fake host commands"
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
  # shellcheck disable=SC2016
  printf '#!/usr/bin/env bash\n# rpm with its database in the root that holds this file (ROOT/.hostbin/bin/rpm)\nexec /usr/bin/rpm --dbpath "$(cd "$(dirname "$0")/../.." && pwd)/var/lib/rpm" "$@"\n' > "$hb/bin/rpm"
  chmod 755 "$hb/bin/rpm"
  step "starting zuvsim"
  "$build/bin/zuvsim" --root "$root" --control "$root/zuvsim/control.sock" > "$root/zuvsim/zuvsim.out" 2>&1 &
  echo $! > "$root/zuvsim/pid"
  for _ in $(seq 150); do
    grep -q READY "$root/zuvsim/zuvsim.out" 2>/dev/null && break
    kill -0 "$(cat "$root/zuvsim/pid")" 2> /dev/null || break
    sleep 0.1
  done
  if ! grep -q READY "$root/zuvsim/zuvsim.out"; then
    echo "kavri-sim-root.sh start: zuvsim did not get ready in $root (it prints READY once its nodes are mounted); its output:" >&2
    sed 's/^/  | /' "$root/zuvsim/zuvsim.out" >&2
    exit 1
  fi
  cp "$root/zuvsim/pki/ca.pem" "$root/etc/zuv-ca.pem"
  step "setting the controller model"
  quiet ctl "model gen=6 sec=3"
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
  if [ "$(cat "$root/.tier" 2> /dev/null)" = host ]; then
    echo "kavri() { bash $(printf %q "$src/scripts/kavri-sim-root.sh") host $(printf %q "$root") kavri \"\$@\"; }"
    exit 0
  fi
  echo "export KAVRI_TEST_TIME_SCALE=50 KAVRI_TEST_ROOT='$root' HOSTBIN_STATE='$root/.hostbin'" \
    "PATH='$root/opt/kavri/bin:$root/.hostbin/bin':\"\$PATH\""
  ;;
ctl)
  shift 2
  step "sending ${1:-nothing} to zuvsim"
  ctl "$@"
  ;;
service)
  limit=${3:-60}
  if [[ ! $limit =~ ^[0-9]+$ ]]; then
    echo "kavri-sim-root.sh service: name at most how many seconds to wait, as a whole number" >&2
    usage
    exit 2
  fi
  step "waiting for the service"
  start=$SECONDS
  while :; do
    pid=$(servicePid) && { echo "the kavri service runs in $root (pid $pid)"; exit 0; }
    [ $((SECONDS - start)) -lt "$limit" ] || break
    sleep 0.1
  done
  echo "no kavri service runs in $root after $limit s" >&2
  exit 1
  ;;
wait)
  what=${3:-} limit=${4:-120}
  if [[ $what != *=* ]] || [[ ! $limit =~ ^[0-9]+$ ]]; then
    echo "kavri-sim-root.sh wait: name what to wait for as MEMBER=VALUE or task.ID=STATE, then at most how many seconds" >&2
    usage
    exit 2
  fi
  key=${what%%=*} want=${what#*=}
  if [[ $key == task.* ]]; then
    source="redfish.tq.get ${key#task.}" member=State label="task ${key#task.}"
  else
    source="redfish.svc.pagebody /redfish/v1/systems/1/qarnkavri/settings" member=$key label=$key
  fi
  # The value now, or what kept it from being read.
  current() {
    ctl "$source" 2> /dev/null | python3 -c 'import json, sys
text = sys.stdin.read()
try:
    v = json.loads(text).get(sys.argv[1], "(none)") if text.strip() else "(not answered)"
except ValueError:
    v = "(an answer that is no JSON)"
print(v if isinstance(v, str) else json.dumps(v))' "$member" || true
  }
  start=$SECONDS now=""
  while :; do
    now=$(current)
    if [ "$now" = "$want" ]; then
      echo "$label is $want in $root (after $((SECONDS - start)) s)"
      exit 0
    fi
    [ $((SECONDS - start)) -lt "$limit" ] || break
    sleep 0.2
  done
  echo "kavri-sim-root.sh wait: $label is $now in $root after $limit s, not $want" >&2
  log=""
  for f in "$root"/opt/kavri/tmp/kavriservice_*.log; do
    [ -f "$f" ] && { [ -z "$log" ] || [ "$f" -nt "$log" ]; } && log=$f
  done
  if [ -n "$log" ]; then
    echo "the end of the service's log $log:" >&2
    grep -v '^[[:space:]]*$' "$log" | tail -n 12 | sed 's/^/  | /' >&2
  else
    echo "the service wrote no log in $root/opt/kavri/tmp" >&2
  fi
  exit 1
  ;;
host)
  shift 2
  [ $# -gt 0 ] || { echo "kavri-sim-root.sh host: no command named" >&2; usage; exit 2; }
  hostRun "$@"
  ;;
stop)
  step "stopping the root's kavri services"
  pids=$(servicePids)
  for pid in $pids; do kill -TERM "$pid" 2> /dev/null || true; done
  for pid in $pids; do
    while running "$pid"; do sleep 0.1; done
  done
  # What host-shaped runs left running; their namespaces go with them, and
  # with them the copies of zuvsim's nodes that would keep it from ending.
  pids=$(hostRunPids)
  if [ -n "$pids" ]; then
    # shellcheck disable=SC2086
    kill -TERM $pids 2> /dev/null || true
    for _ in $(seq 100); do [ -z "$(hostRunPids)" ] && break; sleep 0.1; done
    pids=$(hostRunPids)
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -KILL $pids 2> /dev/null || true
  fi
  step "stopping zuvsim"
  ctl quit > /dev/null 2>&1 || true
  pid=$(cat "$root/zuvsim/pid" 2>/dev/null || true)
  if [ -n "$pid" ]; then
    for _ in $(seq 300); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    # Unmounted here, zuvsim still waits while another mount namespace holds
    # a copy of its nodes (one made while they were mounted).
    if kill -0 "$pid" 2> /dev/null && ! grep -qF " $root/vmfs/devices/char/vmkdriver " /proc/self/mountinfo; then
      echo "kavri-sim-root.sh stop: zuvsim ($pid) did not end: another mount namespace holds its nodes; killed" >&2
      kill -KILL "$pid" 2> /dev/null || true
    fi
    while kill -0 "$pid" 2> /dev/null; do sleep 0.1; done
  fi
  ;;
esac

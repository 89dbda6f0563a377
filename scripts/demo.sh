#!/usr/bin/env bash
# Installs what is missing, builds, and runs a short demo of both programs in a
# temporary root against the stand-ins. Nothing is left outside that root.
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/steps.sh"
step "installing the packages"
bash "$here/scripts/deps.sh"
step "building the demo variant"
bash "$here/scripts/build.sh" demo
bin=${BUILD_DIR:-$here/build/demo}/bin

root=$(mktemp -d "${TMPDIR:-/tmp}/kvdemo.XXXXXX")
zuvsim_started=0
cleanup() {
  [ "$zuvsim_started" = 1 ] && bash "$here/scripts/kavri-sim-root.sh" stop "$root" || true
  rm -rf "$root"
}
trap cleanup EXIT
export KAVRI_TEST_ROOT=$root KELVRA_TEST_ROOT=$root HOSTBIN_STATE=$root/.hostbin
export PATH=$here/sim/hostbin/bin:$PATH

# A part of the demo: its heading, and the step a failure names.
part() {
  step "$*"
  printf '\n== %s\n' "$*"
}
show() {
  local rc=0
  printf '$ %s\n' "$*"
  "$@" || rc=$?
  printf '(exit %d)\n' "$rc"
}

part "kavri: installed into the temporary root as /opt/kavri/bin/kavri beside its data/"
mkdir -p "$root/opt/kavri/bin" "$root/opt/kavri/data" "$root/var/run/vmware" "$root/.hostbin/lspci" "$root/.hostbin/vmware"
cp "$bin/kavri" "$root/opt/kavri/bin/kavri"
cp "$here"/kavri/data/*.json "$root/opt/kavri/data/"
kavri=$root/opt/kavri/bin/kavri
printf '1\n' > "$root/.hostbin/vmware/default.rc"
printf '0000:00:1f.0 8086:a1c1 8086:0000               V            LPC\n' > "$root/.hostbin/lspci/devices"
show "$kavri" /status
printf '0000:01:00.2 f1c7:3307 f1c7:00e4 255/   /     A V            Management controller\n' >> "$root/.hostbin/lspci/devices"
show "$kavri" /version
show "$kavri" -set pollingintervalinminutes=1

part "kavri service against the simulated management controller (zuvsim, FUSE device nodes in the root)"
sim=$here/scripts/kavri-sim-root.sh
bash "$sim" start "$root" "$(dirname "$bin")" > /dev/null
zuvsim_started=1
export KAVRI_TEST_TIME_SCALE=50
"$kavri" > "$root/service.out" 2>&1 &
svc=$!
pidfile=$root/var/run/vmware/daemon-kavri-kavri.pid
for _ in $(seq 200); do
  grep -qs "ZUV registration successful" "$root"/opt/kavri/tmp/kavriservice_*.log && break
  sleep 0.1
done
printf 'service pid file holds %s\n' "$(cat "$pidfile" 2>/dev/null || echo '(none)')"
grep -h -E "ZUV registration successful" "$root"/opt/kavri/tmp/kavriservice_*.log | sed 's/^/  log: /' || true
printf 'providers registered in the simulator:\n'
bash "$sim" ctl "$root" redfish.svc.providers | sed 's/^/  /'
kill -TERM "$svc"
rc=0
wait "$svc" || rc=$?
printf 'service exit %d; pid file %s\n' "$rc" "$([ -e "$pidfile" ] && echo left behind || echo removed)"
grep -h -E "killSignalHandler|Service stopped" "$root"/opt/kavri/tmp/kavriservice_*.log | sed 's/^/  log: /' || true
show "$kavri" -set pollingintervalinminutes=5
show "$kavri" -status
part "kavri updates the server from a baseline: stage, deploy, reboot, verify"
bash "$here/scripts/demo-update.sh" "$root" "$bin"
unset KAVRI_TEST_TIME_SCALE
bash "$sim" stop "$root"
zuvsim_started=0

part "kelvra without a RAID library or controller (its logs land in a working folder inside the root)"
mkdir -p "$root/work"
cd "$root/work"
show "$bin/kelvra" /call show J
show "$bin/kelvra" /c0 show
show "$bin/kelvra" /c0 show jbodwritecache help

part "kelvra with the simulated RAID library and two controllers"
bash "$here/scripts/kelvra-sim-root.sh" raid "$root" "$(dirname "$bin")"
show "$bin/kelvra" show
show "$bin/kelvra" /c0 show all
show "$bin/kelvra" /call show rebuildrate
show "$bin/kelvra" /c1 show
show "$bin/kelvra" /c1/eall show
show "$bin/kelvra" /c1 add vd r5 name=demo drives=252:0-2
show "$bin/kelvra" /c1/vall show
show "$bin/kelvra" /c1/v0 del
show "$bin/kelvra" /c1/eall/sall show
printf 'requests the library served: %s\n' "$(wc -l < "$root/parvelsim/journal.log")"

part "kelvra with simulated IT and IR controllers (sim/esxi driver instances) beside the RAID ones"
bash "$here/scripts/kelvra-sim-root.sh" it "$root" "$(dirname "$bin")"
show "$bin/kelvra" show
show "$bin/kelvra" /c2 show
show "$bin/kelvra" /c2/pall show
show "$bin/kelvra" /c2/eall show
printf 'requests the simulated driver served: %s\n' "$(wc -l < "$root/esxisim/journal.log")"
cd "$here"

printf '\ndemo finished; temporary root %s removed\n' "$root"

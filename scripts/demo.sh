#!/usr/bin/env bash
# Installs what is missing, builds, and runs a short demo of both programs in a
# temporary root against the stand-ins. Nothing is left outside that root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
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

step() { printf '\n== %s\n' "$*"; }
show() { printf '$ %s\n' "$*"; set +e; "$@"; local rc=$?; set -e; printf '(exit %d)\n' "$rc"; }

step "kavri: installed into the temporary root as /opt/kavri/bin/kavri beside its data/"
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

step "kavri service against the simulated management controller (zuvsim, FUSE device nodes in the root)"
sim=$here/scripts/kavri-sim-root.sh
bash "$sim" start "$root" "$(dirname "$bin")"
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
set +e; wait "$svc"; rc=$?; set -e
printf 'service exit %d; pid file %s\n' "$rc" "$([ -e "$pidfile" ] && echo left behind || echo removed)"
grep -h -E "killSignalHandler|Service stopped" "$root"/opt/kavri/tmp/kavriservice_*.log | sed 's/^/  log: /' || true
show "$kavri" -set pollingintervalinminutes=5
show "$kavri" -status
step "kavri updates the server from a baseline: stage, deploy, reboot, verify"
bash "$here/scripts/demo-update.sh" "$root" "$bin"
unset KAVRI_TEST_TIME_SCALE
bash "$sim" stop "$root"
zuvsim_started=0

step "kelvra without a RAID library or controller (its logs land in a working folder inside the root)"
mkdir -p "$root/work"
cd "$root/work"
show "$bin/kelvra" /call show J
show "$bin/kelvra" /c0 show
show "$bin/kelvra" /c0 show jbodwritecache help

step "kelvra with the simulated RAID library and two controllers"
mkdir -p "$root/opt/kelvra/lib64" "$root/parvelsim"
ln -s "$(dirname "$bin")/lib/libparvel.so" "$root/opt/kelvra/lib64/libparvel.so"
cat > "$root/parvelsim/scenario.json" <<'JSON'
{"controllers": [
  {"id": 16, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}, "info": {"productName": "SimRAID 9500"}},
  {"id": 17, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60},
   "info": {"productName": "SimRAID 9560", "maxLDs": 64,
            "patch": [[1888, 2, 513], [1890, 2, 514], [1892, 2, 515], [1894, 2, 515], [1896, 2, 516],
                      [1898, 2, 516], [1900, 2, 518], [1902, 2, 520], [1956, 4, 128], [1508, 4, 2]]},
   "mfcDefaults": {"stripeSize": 7, "writeBack": 1, "readAhead": 1},
   "enclosures": [{"deviceId": 252, "slotCount": 4}],
   "drives": [
     {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000},
     {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "UGood", "size": 2000000},
     {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "UGood", "size": 2000000}]}
]}
JSON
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

step "kelvra with simulated IT and IR controllers (sim/esxi driver instances) beside the RAID ones"
mkdir -p "$root/esxisim" "$root/etc/vmware" "$root/var/log"
# no enclosure monitor thread in these short runs
printf 'ENCLOSUREPOLLING=0\n' > "$root/var/log/parvelconfit.ini"
cat > "$root/esxisim/scenario.json" <<'JSON'
{"instances": [
  {"instance": 0, "ioc": {"bus": 4},
   "pages": [
     {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 230], [16, 1, 0], [24, 2, 7000], [26, 2, 2]]},
     {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimHBA 9600-16i"], [44, 16, "ASM-0042"], [60, 16, "SP00112233"]]},
     {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 2], [16, 8, "0x5ABCDEF000123456"]]},
     {"type": 9, "number": 11, "length": 92, "set": [[78, 1, 64], [80, 2, 1024], [82, 2, 512]]},
     {"type": 2, "number": 2, "length": 120, "set": [[28, 1, 5], [32, 8, "0x5000C50000000009"]]},
     {"type": 9, "number": 7, "length": 64},
     {"type": 0, "number": 11, "length": 48, "set": [[8, 1, 2], [9, 1, 6]]},
     {"ext": 27, "number": 1, "length": 32, "set": [[8, 2, "0x1200"]]},
     {"ext": 16, "number": 0, "length": 56, "set": [[12, 1, 2], [19, 1, "0xBB"], [39, 1, "0xBB"]]},
     {"ext": 16, "number": 1, "length": 44, "set": [[16, 1, 2]]}],
   "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3}],
   "devices": [
     {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, "phy": 0, "parent": 0, "deviceInfo": "0x1C01"},
     {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1, "phy": 1, "parent": 0, "deviceInfo": "0x0881",
      "ssd": true, "luns": [1953525167], "vendor": "ATA", "product": "SIM SSD"},
     {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
      "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}}]},
  {"instance": 1, "kind": "ir", "ioc": {"adapterType": 6, "bus": 5},
   "pages": [
     {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 151], [16, 1, 3], [24, 2, 7000], [26, 2, 2]]},
     {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimIR 9400-8i"], [60, 16, "IR00112233"]]},
     {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000654321"]]}],
   "devices": [{"handle": 9, "sas": "0x5000000000001019", "slot": 0}, {"handle": 10, "sas": "0x500000000000101a", "slot": 1}]}
]}
JSON
show "$bin/kelvra" show
show "$bin/kelvra" /c2 show
show "$bin/kelvra" /c2/pall show
show "$bin/kelvra" /c2/eall show
printf 'requests the simulated driver served: %s\n' "$(wc -l < "$root/esxisim/journal.log")"
cd "$here"

printf '\ndemo finished; temporary root %s removed\n' "$root"

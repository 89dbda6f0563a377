#!/usr/bin/env bash
# Sets up a temporary root for trying kelvra by hand against the stand-ins:
# the RAID library with two RAID controllers (/c0, /c1) and the simulated
# driver with an IT and an IR controller (/c2, /c3), as scripts/demo.sh has them.
# Each controller carries what its commands read: the IT and IR controllers
# their BIOS page 2 (the boot drive), an enclosure with its SEP and two drives,
# and the IR one the protection-information bit its volume creation asks for,
# and its host adapter, on which the host finds the disks of its volumes. The
# stand-ins answer at once, so the exports cut kelvra's waits for the hardware
# (KELVRA_TEST_TIME_SCALE).
#   kelvra-sim-root.sh start ROOT [BUILD]  all of it in ROOT (made if missing), kelvra installed as
#                                          ROOT/opt/kelvra/bin/kelvra; prints what to run next
#   kelvra-sim-root.sh raid ROOT [BUILD]   only the RAID library and its controllers
#   kelvra-sim-root.sh it ROOT             only the IT and IR controllers
#   kelvra-sim-root.sh legacy-ir ROOT      puts the IR controller of ROOT behind the legacy driver: no
#                                          management interface, its requests through the control device
#                                          ROOT/dev/zmt3ctl (a FIFO; the stand-in answers its ioctl requests)
#   kelvra-sim-root.sh env ROOT            print the exports kelvra needs (eval it); kelvra is then on PATH
#   kelvra-sim-root.sh stop ROOT           end the root's kelvra runs still going (TERM, KILL after 10 s);
#                                          nothing else of the root runs between commands, as its stand-ins
#                                          are libraries kelvra loads
# BUILD: see scripts/lib/sim-root.sh. kelvra writes its logs in the current
# folder: run it in ROOT/work.
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/scripts/lib/steps.sh"
commands="start raid it legacy-ir env stop"
. "$src/scripts/lib/sim-root.sh" "$@"

raid() {
  local build=$1
  step "setting up the RAID library and its controllers"
  mkdir -p "$root/opt/kelvra/lib64" "$root/parvelsim"
  ln -sfn "$build/lib/libparvel.so" "$root/opt/kelvra/lib64/libparvel.so"
  cat > "$root/parvelsim/scenario.json" <<'JSON'
{"controllers": [
  {"id": 16, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}, "info": {"productName": "SimRAID 4100"}},
  {"id": 17, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60},
   "info": {"productName": "SimRAID 4160", "maxLDs": 64,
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
}

it() {
  step "setting up the IT and IR controllers"
  mkdir -p "$root/esxisim" "$root/etc/vmware" "$root/var/log"
  # no enclosure monitor thread in these short runs
  printf 'ENCLOSUREPOLLING=0\n' > "$root/var/log/parvelconfit.ini"
  cat > "$root/esxisim/scenario.json" <<'JSON'
{"instances": [
  {"instance": 0, "ioc": {"bus": 4},
   "pages": [
     {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 230], [16, 1, 0], [24, 2, 7000], [26, 2, 2]]},
     {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimHBA 4200-16q"], [44, 16, "ASM-0042"], [60, 16, "SP00112233"]]},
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
     {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimIR 4000-8q"], [60, 16, "IR00112233"]]},
     {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000654321"]]},
     {"type": 9, "number": 10, "length": 104, "set": [[4, 1, 1], [12, 4, "0x100"]]},
     {"type": 2, "number": 2, "length": 112, "set": [[28, 1, 5], [32, 8, "0x5000000000001019"]]}],
   "enclosures": [{"handle": 2, "logicalId": "0x500A0B0C0D0E1F00", "flags": 1, "slots": 8, "sep": 20, "level": 3}],
   "devices": [
     {"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0},
     {"handle": 10, "sas": "0x500000000000101a", "enclosure": 2, "slot": 1},
     {"handle": 20, "sas": "0x500A0B0C0D0E1F3E", "enclosure": 2, "slot": 7, "deviceInfo": "0x4001", "type": 13,
      "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 8], [2, 1], [3, 2], [4, 1]]}}]}
]}
JSON
  # The host's adapter of the IR controller (PCI 5:0.0); a rescan finds its volumes' disks.
  cat > "$root/esxisim/hostdisks.json" <<'JSON'
{"adapters": [{"bus": 5, "device": 0, "function": 0, "name": "vmhba3", "disks": []}]}
JSON
}

# The pids of the processes that run the root's kelvra.
kelvraPids() {
  local p prog=$root/opt/kelvra/bin/kelvra
  [ -e "$prog" ] || return 0
  for p in /proc/[0-9]*; do
    if [ "$p/exe" -ef "$prog" ]; then echo "${p#/proc/}"; fi
  done
  return 0
}

legacyIr() {
  step "putting the IR controller behind the legacy driver"
  local scenario="$root/esxisim/scenario.json"
  [ -f "$scenario" ] || { echo "no IR controller in $root (make one with: start or it)" >&2; return 1; }
  grep -q '"kind": "ir", "legacy": true' "$scenario" ||
    sed -i 's/"kind": "ir",/"kind": "ir", "legacy": true,/' "$scenario"
  mkdir -p "$root/dev"
  [ -p "$root/dev/zmt3ctl" ] || mkfifo -m 0600 "$root/dev/zmt3ctl"
  echo "the IR controller of $root answers through its control device $root/dev/zmt3ctl"
}

case $cmd in
start)
  step "picking the build"
  build=$(simBuild "${3:-}" bin/kelvra lib/libparvel.so)
  step "installing kelvra into the root"
  mkdir -p "$root/opt/kelvra/bin" "$root/work"
  install -m 0755 "$build/bin/kelvra" "$root/opt/kelvra/bin/kelvra"
  raid "$build"
  it
  me="bash $(printf %q "$src/scripts/kelvra-sim-root.sh")" q=$(printf %q "$root")
  cat <<EOT
kelvra installed as $root/opt/kelvra/bin/kelvra (from $build) with RAID controllers /c0 /c1, IT /c2, IR /c3. Next:
  eval "\$($me env $q)"  # the exports; puts kelvra on PATH
  cd $q/work  # kelvra writes its logs in the current folder
  kelvra show
  kelvra /c1 add vd r5 name=mine drives=252:0-2
  kelvra /c3 add vd r1 drives=2:0-1
EOT
  ;;
raid)
  step "picking the build"
  build=$(simBuild "${3:-}" lib/libparvel.so)
  raid "$build"
  ;;
it) it ;;
legacy-ir) legacyIr ;;
env) echo "export KELVRA_TEST_TIME_SCALE=50 KELVRA_TEST_ROOT='$root' PATH='$root/opt/kelvra/bin':\"\$PATH\"" ;;
stop)
  step "ending the root's kelvra runs"
  pids=$(kelvraPids | xargs)
  # shellcheck disable=SC2086
  [ -z "$pids" ] || kill -TERM $pids 2> /dev/null || true
  for pid in $pids; do
    for _ in $(seq 100); do running "$pid" || break; sleep 0.1; done
    running "$pid" && { kill -KILL "$pid" 2> /dev/null || true; }
    while running "$pid"; do sleep 0.1; done
  done
  if [ -n "$pids" ]; then
    echo "the kelvra runs of $root ended: $pids"
  else
    echo "no kelvra runs in $root"
  fi
  ;;
esac

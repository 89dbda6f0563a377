#!/usr/bin/env bash
# One baseline update through kavri in a demo root where zuvsim runs
# (kavri-sim-root.sh start): a signed baseline ISO served over the simulated
# virtual media, the update-engine stand-in, then stage, deploy, a simulated
# reboot and verify.
#   demo-update.sh [--prepare|--register] ROOT [BIN]
# BIN: the build's bin/ folder, by default that of the build the root was
# started from. --prepare stops once the controller holds the request, for
# running kavri /stage (then /deploy, /verify) by hand; --register once the
# tool is registered with the controller, its pages as it made them. In a
# root started host-shaped (KAVRI_SIM_TIER=host, see kavri-sim-root.sh) kavri
# runs as a host runs it (kavri-sim-root.sh host), and the staging folder
# stays the one the tool gave itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prepare=0 register=0
case ${1:-} in
  --prepare) prepare=1; shift ;;
  --register) register=1; shift ;;
esac
root=$(cd "${1:?root}" && pwd)
sim=$here/scripts/kavri-sim-root.sh
kavri=$root/opt/kavri/bin/kavri
[ -x "$kavri" ] && [ -f "$root/.build" ] || { echo "no kavri in $root: run kavri-sim-root.sh start $root first" >&2; exit 1; }
bin=$(cd "${2:-$(cat "$root/.build")/bin}" && pwd)
url=https://repo.example/baselines/trova.iso
wrapkey=00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0
ctl() { bash "$sim" ctl "$root" "$@"; }
# kavri runs only inside the root: its exports, whatever the calling shell
# holds, and zuvsim answering there.
ctl ping > /dev/null 2>&1 || { echo "zuvsim does not answer in $root: run kavri-sim-root.sh start $root" >&2; exit 1; }
if [ "$(cat "$root/.tier" 2> /dev/null)" = host ]; then
  host=1
  run() { bash "$sim" host "$root" kavri "$@"; }
else
  host=0
  eval "$(bash "$sim" env "$root")"
  run() { "$kavri" "$@"; }
fi
show() { printf '$ kavri %s\n' "$*"; set +e; run "$@"; local rc=$?; set -e; printf '(exit %d)\n' "$rc"; }
status() { ctl redfish.svc.pagebody /redfish/v1/systems/1/qarnkavri/settings | python3 -c \
  'import json,sys; d=json.load(sys.stdin); print("  controller page: RequestStatus", d["RequestStatus"], "MessageID", d["MessageID"])'; }

# The controller serves the tool's pages once the service has registered
# it: where no provider is registered yet, one run of the service until its
# first cycle, registration included, has ended (a stop sends no request
# after it, so a stop in the middle would leave the registration to redo).
if [ -z "$(ctl redfish.svc.providers)" ]; then
  run > "$root/service.out" 2>&1 &
  svc=$!
  for _ in $(seq 600); do
    grep -qs "PollingIntervalInMinutes=" "$root"/opt/kavri/tmp/kavriservice_*.log && break
    kill -0 "$svc" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$svc" 2> /dev/null; then
    kill -TERM "$svc"
    wait "$svc" || true
  else
    wait "$svc" && rc=0 || rc=$?
    echo "the kavri service ended by itself (exit $rc); the end of $root/service.out:" >&2
    tail -n 20 "$root/service.out" >&2
  fi
  [ -n "$(ctl redfish.svc.providers)" ] || { echo "kavri did not register with zuvsim: $root/service.out" >&2; exit 1; }
fi
if [ "$register" = 1 ]; then
  echo "kavri is registered with the controller in $root"
  exit 0
fi

# Signing keys and the engine certificate, made here; the tool trusts them
# through its resource folder.
fx=$root/fixtures
bash "$here/tests/kavri/staging/fixtures/make-signing-fixtures.sh" "$fx" > /dev/null 2>&1
read -r tid trel _ < "$fx/keys/ids"
res=$root/opt/kavri/resources
mkdir -p "$res"
echo "$tid $trel" > "$res/KnownSigningKeys.conf"
cp "$fx/keys/trusted.pub" "$res/$(printf '%s' "$tid" | tr 'a-f' 'A-F').pub"
cp "$fx/engine/cert.pem" "$res/NEWZUV5.pem"
cp "$fx/engine/cert.pem" "$res/ZUV5.rsa"
: > "$root/opt/kavri/.GPGimportkeys"
mkdir -p "$root/opt/kavri/vital"
printf 'SessionKeyWrapKey=%s\n' "$wrapkey" > "$root/opt/kavri/vital/engine.conf"
chmod 600 "$root/opt/kavri/vital/engine.conf"
# The root's host commands (kavri-sim-root.sh start): the real rpm, its
# database in the root.
export PATH=$root/.hostbin/bin:/usr/sbin:/usr/bin:/sbin:/bin

# The baseline: engine stand-in, its files and signed hash, one signed package.
tree=$root/baseline/packages
mkdir -p "$tree/x64/rest" "$tree/x64/voskdriver" "$tree/assets/signature"
echo '<bundle><version value="2026.12.0"/></bundle>' > "$tree/bp001.xml"
echo build > "$tree/vrell940_b1.txt"
printf '#!/bin/sh\nexit 0\n' > "$tree/gatherlogs.sh"
for f in velora vrell_service_x64 vrell_drop_table_x64 libvelora64.so vrell_migration_x64; do
  echo "engine $f" > "$tree/x64/$f"
done
for f in zuvrest zuvrest_vosk.so redfish.conf; do echo "rest $f" > "$tree/x64/rest/$f"; done
echo driver > "$tree/x64/voskdriver/driver.ko"
echo qm > "$tree/zapi_en.qm"
chmod 755 "$tree/gatherlogs.sh" "$tree"/x64/*
install -m 0755 "$bin/vrellsim" "$tree/x64/vrell_bin_x64"
cp "$fx/rpms/good.rpm" "$tree/good.rpm"
(cd "$tree" && find gatherlogs.sh x64 -type f | sort | xargs sha512sum > assets/signature/vrell_aggr_linux64.hash)
openssl dgst -sha256 -sign "$fx/engine/key.pem" -out "$tree/assets/signature/vrell_aggr_linux64.compsig" \
  "$tree/assets/signature/vrell_aggr_linux64.hash"
xorriso -as mkisofs -quiet -R -o "$root/baseline/trova.iso" "$root/baseline" > /dev/null 2>&1
ctl redfish.svc.vmimage "$url" "$root/baseline/trova.iso" > /dev/null
mkdir -p "$root/.vrell"
printf '{"keyEncryptionKey":"%s","version":"Vrell 8.2.0","components":[{"filename":"good.rpm","name":"Good package","version":"1.0","type":"Software","reboot":"Yes","success":true,"deployResult":"SuccessRebootRequired"}]}\n' \
  "$wrapkey" > "$root/.vrell/scenario.json"
date -d '-2 hours' +%s > "$root/.hostbin/esxcli/state.boottime"
mkdir -p "$root/.hostbin/ps"
: > "$root/.hostbin/ps/table"

# The request on the controller: an on-demand tool with its staging folder,
# the baseline URI. The task queue holds a finished entry whose expanded view
# comes back cut off, so the update mode cannot be determined (1) and the
# tool updates the server itself.
if [ "$host" = 1 ]; then
  staging=$(ctl redfish.svc.pagebody /redfish/v1/systems/1/qarnkavri |
    python3 -c 'import json,sys; print(json.load(sys.stdin).get("StagingDirectory", ""))')
else
  staging=$root/opt/kavri/tmp/stagingdirectory  # the tool's own default staging folder
  mkdir -p "$staging"
  : > "$staging/.kavri_staging"
fi
# It replaces both pages whole, and says what they now hold.
{ python3 - "$root" "$url" "$staging" 3>&4 <<'PY' | while IFS= read -r line; do ctl "$line" > /dev/null; done; } 4>&1
import json, os, sys
root, url, staging = sys.argv[1:]
tool = json.load(open(root + "/opt/kavri/data/KAVRI_Zel10.json"))
tool.update({"@odata.type": "#Kavri.v6_2_0.Kavri", "StagingDirectory": staging, "Mode": "onDemand"})
settings = json.load(open(root + "/opt/kavri/data/KavriSettings.json"))
settings.update({"RequestStatus": "Pending", "UriBaseline": url, "StageRetryCount": 0})
print("redfish.svc.page /redfish/v1/systems/1/qarnkavri/ " + json.dumps(tool, separators=(",", ":")))
print("redfish.svc.page /redfish/v1/systems/1/qarnkavri/settings/ " + json.dumps(settings, separators=(",", ":")))
said = os.fdopen(3, "w")
print("the controller's tool and settings pages are set anew from the packaged defaults", file=said)
for page, keys in ((tool, ("Mode", "StagingDirectory", "PollingIntervalInMinutes", "OperationRequestor")),
                   (settings, ("RequestStatus", "UriBaseline", "StageRetryCount", "EnableZuvQueuedUpdates"))):
    print("  " + ", ".join("%s %s" % (k, json.dumps(page[k])) for k in keys), file=said)
PY
ctl redfish.tq.add 1 '{"State":"Completed"}' > /dev/null
ctl redfish.tq.expand cut > /dev/null
if [ "$prepare" = 1 ]; then
  echo "the controller holds a staging request for $url; next: kavri /stage, then kavri /deploy, the simulated reboot (README) and kavri /verify"
  exit 0
fi

show /stage
status
show /deploy
status
printf 'the host reboots (the fake esxcli moves the boot time)\n'
date -d '-5 seconds' +%s > "$root/.hostbin/esxcli/state.boottime"
show /verify
status

#!/usr/bin/env bash
# One baseline update through kavri in a demo root where zuvsim runs
# (kavri-sim-root.sh start): a signed baseline ISO served over the simulated
# virtual media, the update-engine stand-in, then stage, deploy, a simulated
# reboot and verify.
#   demo-update.sh [--prepare|--register|--queue] ROOT [BIN]
# BIN: the build's bin/ folder, by default that of the build the root was
# started from. --prepare stops once the controller holds the request, for
# running kavri /stage (then /deploy, /verify) by hand; the controller then
# answers its task queue cut off on purpose, so that a service in an automatic
# mode cannot determine the update mode and leaves the request to those
# commands. --register stops once the tool is registered with the controller,
# its pages as it made them. --queue puts an update in the controller's task
# queue instead, for the service in an automatic mode to take up: queued
# updates on, one task of the tool that deploys one component needing a
# reboot, and the service's polling interval at its shortest. Each may run
# again in the same root; the baseline is made anew. The tool page is set from
# the packaged defaults but for the state of a service that already runs. In a root started
# host-shaped (KAVRI_SIM_TIER=host, see kavri-sim-root.sh) kavri runs as a
# host runs it (kavri-sim-root.sh host), and the staging folder stays the one
# the tool gave itself.
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/steps.sh"
prepare=0 register=0 queue=0
case ${1:-} in
  --prepare) prepare=1; shift ;;
  --register) register=1; shift ;;
  --queue) queue=1; shift ;;
esac
step "finding the root"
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
show() {
  local rc=0
  printf '$ kavri %s\n' "$*"
  run "$@" || rc=$?
  printf '(exit %d)\n' "$rc"
}
status() { ctl redfish.svc.pagebody /redfish/v1/systems/1/qarnkavri/settings | python3 -c \
  'import json,sys; d=json.load(sys.stdin); print("  controller page: RequestStatus", d["RequestStatus"], "MessageID", d["MessageID"])'; }

# The controller serves the tool's pages once the service has registered
# it: where no provider is registered yet, one run of the service until its
# first cycle, registration included, has ended (a stop sends no request
# after it, so a stop in the middle would leave the registration to redo).
step "registering kavri with the controller"
if [ -z "$(ctl redfish.svc.providers)" ]; then
  # Started itself (not through run), so that $! is the service's pid and
  # the stop below reaches it.
  if [ "$host" = 1 ]; then
    bash "$sim" host "$root" kavri > "$root/service.out" 2>&1 &
  else
    "$kavri" > "$root/service.out" 2>&1 &
  fi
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

# The tool's staging folder: in a host-shaped root the one the tool gave
# itself, in a plain root its default folder in the root.
step "finding the staging folder"
if [ "$host" = 1 ]; then
  staging=$(ctl redfish.svc.pagebody /redfish/v1/systems/1/qarnkavri |
    python3 -c 'import json,sys; print(json.load(sys.stdin).get("StagingDirectory", ""))')
else
  staging=$root/opt/kavri/tmp/stagingdirectory
  mkdir -p "$staging"
  : > "$staging/.kavri_staging"
fi
date -d '-2 hours' +%s > "$root/.hostbin/esxcli/state.boottime"
mkdir -p "$root/.hostbin/ps"
: > "$root/.hostbin/ps/table"

# The state the tool page gives the service while the root's kavri service
# runs (its pid file names a live process); empty when none runs.
runningServiceState() {
  local pid
  pid=$(tr -dc '0-9' 2> /dev/null < "$root/var/run/vmware/daemon-kavri-kavri.pid") || return 0
  [ -n "$pid" ] && kill -0 "$pid" 2> /dev/null || return 0
  ctl redfish.svc.pagebody /redfish/v1/systems/1/qarnkavri |
    python3 -c 'import json,sys; print(json.load(sys.stdin).get("ServiceState", ""))' 2> /dev/null || true
}

# Replaces the controller's tool and settings pages whole with the packaged
# defaults and the members given as JSON (tool, then settings), and says what
# they now hold. The service state of a service that runs is kept: the
# packaged "Disabled" beside a later automatic mode would have the next
# command set autostage in its place.
pages() {
  local commands line state
  state=$(runningServiceState)
  exec 4>&1
  commands=$(python3 - "$root" "$staging" "$1" "$2" "$state" 3>&4 <<'PY'
import json, os, sys
root, staging, tool_set, settings_set, state = sys.argv[1:]
tool = json.load(open(root + "/opt/kavri/data/KAVRI_Zel10.json"))
tool.update({"@odata.type": "#Kavri.v6_2_0.Kavri", "StagingDirectory": staging, "Mode": "onDemand"})
if state:
    tool["ServiceState"] = state
tool.update(json.loads(tool_set))
settings = json.load(open(root + "/opt/kavri/data/KavriSettings.json"))
settings.update(json.loads(settings_set))
print("redfish.svc.page /redfish/v1/systems/1/qarnkavri/ " + json.dumps(tool, separators=(",", ":")))
print("redfish.svc.page /redfish/v1/systems/1/qarnkavri/settings/ " + json.dumps(settings, separators=(",", ":")))
said = os.fdopen(3, "w")
print("the controller's tool and settings pages are set anew from the packaged defaults", file=said)
if state:
    print("  ServiceState %s kept: the root's kavri service runs" % json.dumps(state), file=said)
for page, keys in ((tool, ("Mode", "StagingDirectory", "PollingIntervalInMinutes", "OperationRequestor")),
                   (settings, ("RequestStatus", "UriBaseline", "StageRetryCount", "EnableZuvQueuedUpdates"))):
    print("  " + ", ".join("%s %s" % (k, json.dumps(page[k])) for k in keys), file=said)
PY
  )
  exec 4>&-
  while IFS= read -r line; do quiet ctl "$line"; done <<< "$commands"
}

if [ "$queue" = 1 ]; then
  # The component the task deploys, in the controller's repository: a zip
  # holding the hypervisor bundle; the fake esxcli answers its installation
  # with a reboot required.
  step "making the queued component"
  repo=$root/zuvsim/repo work=$root/queued
  rm -rf "$work"
  mkdir -p "$work/bundle/vib20" "$repo" "$root/.hostbin/esxcli/apply"
  echo meta > "$work/bundle/metadata.zip"
  echo vib > "$work/bundle/vib20/payload.vib"
  rm -f "$repo/nic-pkg.zip"
  cd "$work/bundle"
  quiet zip -q -r ../nic_1.5.0-1OEM.zip .
  cd "$work"
  quiet zip -q "$repo/nic-pkg.zip" nic_1.5.0-1OEM.zip
  cd "$here"
  printf 'Installation Result\n   Message: Operation finished successfully.\n   Reboot Required: true\n   Components Installed: nic_1.5.0-1OEM\n   Components Removed:\n   Components Skipped:\n' \
    > "$root/.hostbin/esxcli/apply/nic_1.5.0-1OEM.zip"
  step "setting the controller's pages"
  pages '{"PollingIntervalInMinutes":2}' \
    '{"RequestStatus":"Idle","UriBaseline":"None","StageRetryCount":0,"EnableZuvQueuedUpdates":true,"MessageID":""}'
  # The task queue: one task of the tool, answered whole.
  step "queueing the update on the controller"
  repouri=/redfish/v1/UpdateService/ComponentRepository
  quiet ctl redfish.tq.clear
  quiet ctl redfish.tq.expand whole
  quiet ctl redfish.tq.component C1 '{"Name":"nic","Filename":"nic-pkg.zip","ComponentUri":"nic-pkg.zip","Version":"1.5.0","UpdatableBy":["RuntimeAgent"],"SizeBytes":1000}'
  quiet ctl redfish.tq.add T1 "{\"Name\":\"T1\",\"Order\":1,\"Command\":\"ApplyUpdate\",\"State\":\"Pending\",\"UpdatableBy\":[\"RuntimeAgent\"],\"Component\":\"$repouri/C1\",\"Filename\":\"nic-pkg.zip\"}"
  echo "the controller's task queue holds T1 (ApplyUpdate of nic-pkg.zip, for the tool); next: kavri -set mode=autodeploy, then kavri-sim-root.sh wait (README)"
  exit 0
fi

# Signing keys and the engine certificate, made here; the tool trusts them
# through its resource folder.
step "making the signing keys"
fx=$root/fixtures
rm -rf "$fx"
quiet bash "$here/tests/kavri/staging/fixtures/make-signing-fixtures.sh" "$fx"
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

# The baseline, made anew: engine stand-in, its files and signed hash, one
# signed package. Its image is made beside the folder it packs.
step "making the baseline"
rm -rf "$root/baseline"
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
quiet openssl dgst -sha256 -sign "$fx/engine/key.pem" -out "$tree/assets/signature/vrell_aggr_linux64.compsig" \
  "$tree/assets/signature/vrell_aggr_linux64.hash"
step "making the baseline image"
rm -f "$root/trova.iso"
quiet xorriso -as mkisofs -quiet -R -o "$root/trova.iso" "$root/baseline"
step "serving the baseline image"
quiet ctl redfish.svc.vmimage "$url" "$root/trova.iso"
mkdir -p "$root/.vrell"
printf '{"keyEncryptionKey":"%s","version":"Vrell 8.2.0","components":[{"filename":"good.rpm","name":"Good package","version":"1.0","type":"Software","reboot":"Yes","success":true,"deployResult":"SuccessRebootRequired"}]}\n' \
  "$wrapkey" > "$root/.vrell/scenario.json"

# The request on the controller: an on-demand tool with its staging folder,
# the baseline URI. The task queue holds a finished entry whose expanded view
# comes back cut off, so the update mode cannot be determined (1) and the
# tool updates the server itself.
step "setting the controller's pages"
pages '{}' "{\"RequestStatus\":\"Pending\",\"UriBaseline\":\"$url\",\"StageRetryCount\":0}"
step "cutting the controller's task queue"
quiet ctl redfish.tq.clear
quiet ctl redfish.tq.add 1 '{"State":"Completed"}'
quiet ctl redfish.tq.expand cut
if [ "$prepare" = 1 ]; then
  echo "the controller holds a staging request for $url; next: kavri /stage, then kavri /deploy, the simulated reboot (README) and kavri /verify"
  exit 0
fi

step "the update"
show /stage
status
show /deploy
status
printf 'the host reboots (the fake esxcli moves the boot time)\n'
date -d '-5 seconds' +%s > "$root/.hostbin/esxcli/state.boottime"
show /verify
status

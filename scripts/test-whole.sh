#!/usr/bin/env bash
# Runs each GoogleTest executable of the test build (default build/test, made
# by `scripts/build.sh test`) once, whole, with no filter, so that a test that
# passes alone but fails after others of its executable is caught. The
# executables are those of the GoogleTest cases CTest lists; they run in
# parallel (JOBS), each in the folder CTest runs its tests in, with the
# sanitizer options of the suite, for at most WHOLE_TIMEOUT seconds (default
# 1200). Each one's output is in <build>/whole/NAME.log. The longest start
# first: by the seconds of the last whole pass (in a fresh build, those of
# scripts/whole-times.txt), else by the sum of its tests' CTest costs less a
# start-up each. Each runs with empty host folders
# (scripts/empty-host.sh, its folders in <build>/whole/host/NAME): one that
# leaves a file in /opt, /etc, /usr, /var or /tmp fails, the files named. Exits
# 1 when any fails, listing each with its failed tests or files.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build/test}" && pwd)"
logs="$build/whole"
mkdir -p "$logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export WHOLE_TIMEOUT=${WHOLE_TIMEOUT:-1200} logs here
# The executables run in their test folders: the build folder is bound back
# wherever it lies.
export HOST_CHECK_KEEP=$build

# "EXECUTABLE<tab>FOLDER", longest first.
order() {
  (cd "$build" && ctest --show-only=json-v1) | python3 -c '
import json, os, sys
logs, build = sys.argv[1], sys.argv[2]
# Lines "NAME SECONDS" (the last pass) or "NAME RUNS COST" (CTest, whose
# names may hold spaces): seconds by name.
def costs(path, fields):
    out = {}
    try:
        with open(path) as f:
            for line in f:
                p = line.rstrip("\n").rsplit(None, fields - 1)
                if len(p) == fields:
                    try:
                        out[p[0]] = float(p[-1])
                    except ValueError:
                        pass
    except OSError:
        pass
    return out
# The last pass of this build, else the seconds of a whole pass of the
# suite kept beside this script (a fresh clone has no pass of its own).
whole = costs(os.path.join(logs, "times.txt"), 2) or costs(sys.argv[3], 2)
ctest = costs(os.path.join(build, "Testing/Temporary/CTestCostData.txt"), 3)
# A test alone pays its process start-up, which a whole run pays once: the
# median cost of a test stands for it.
known = sorted(ctest.values())
startup = known[len(known) // 2] if known else 0.0
# A test CTest has not timed (the tables its pass leaves to this one) counts
# as long as the longest in a hundred of those it has timed.
untimed = known[len(known) * 99 // 100] if known else 0.0
exes = {}
for t in json.load(sys.stdin)["tests"]:
    # GoogleTest cases only: CTest also runs the analysers and the layer check.
    if not any(a.startswith("--gtest_filter=") for a in t.get("command", [])[1:]):
        continue
    exe = t["command"][0]
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    e = exes.setdefault(exe, [props.get("WORKING_DIRECTORY", build), 0.0])
    e[1] += max(ctest.get(t["name"], untimed) - startup, 0.0)
def secs(item):
    return whole.get(os.path.basename(item[0]), item[1][1])
for exe, (folder, _) in sorted(exes.items(), key=secs, reverse=True):
    print(exe + "\t" + folder)
' "$logs" "$build" "$here/scripts/whole-times.txt"
}

# One executable: its log, and a line "NAME STATUS SECONDS" in NAME.result.
run_one() {
  local exe=$1 dir=$2 name start rc
  name=$(basename "$exe")
  start=$(date +%s)
  rc=0
  local host="$logs/host/$name"
  # Its processors' seconds (user and system, of it and its children) from
  # the shell's `times`, in NAME.cpu.
  (
    cd "$dir" && bash "$here/scripts/empty-host.sh" "$host" timeout -k 10 "$WHOLE_TIMEOUT" "$exe" --gtest_color=no
    r=$?
    # (`times` in this shell: in a pipe it would be another's.)
    times >"$logs/$name.cpu"
    awk 'NR == 2 { n = 0; for (i = 1; i <= 2; ++i) { split($i, t, "m"); n += t[1] * 60 + t[2] } printf "%d\n", n }' \
      "$logs/$name.cpu" >"$logs/$name.cpu.tmp" && mv "$logs/$name.cpu.tmp" "$logs/$name.cpu"
    exit $r
  ) >"$logs/$name.log" 2>&1 || rc=$?
  local secs=$(($(date +%s) - start)) status=passed cpu
  cpu=$(cat "$logs/$name.cpu" 2>/dev/null || echo 0)
  if [ -s "$host/left.txt" ]; then
    status="left-files"
  elif [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    status="timed-out"
  elif [ "$rc" -ne 0 ]; then
    status="failed"
  fi
  echo "$name $status $secs $cpu" >"$logs/$name.result"
  printf '%-40s %-9s %5ss %6ss of processors\n' "$name" "$status" "$secs" "$cpu"
}
export -f run_one

jobs=$(order)
[ -n "$jobs" ] || { echo "test-whole.sh: CTest lists no test in $build (bash scripts/build.sh test)" >&2; exit 2; }
rm -f "$logs"/*.log "$logs"/*.result "$logs"/*.cpu
start=$(date +%s)
printf '%s\n' "$jobs" | tr '\t' '\n' | xargs -d '\n' -n 2 -P "${JOBS:-$(nproc)}" bash -c 'run_one "$1" "$2"' _
cat "$logs"/*.result | awk '{ print $1 "\t" $3 }' >"$logs/times.txt"

total=$(ls "$logs"/*.result | wc -l)
mapfile -t bad < <(awk '$2 != "passed" { print $1 }' "$logs"/*.result | sort)
echo "whole-binary pass: ${#bad[@]} of $total executables failed, $(($(date +%s) - start)) s" \
  "($(awk '{ n += $4 } END { print n + 0 }' "$logs"/*.result) s of processors)"
if [ "${#bad[@]}" -gt 0 ]; then
  for name in "${bad[@]}"; do
    read -r _ status secs _ <"$logs/$name.result"
    echo "== $name: $status after ${secs}s (log: $logs/$name.log)"
    failed=$(grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+' "$logs/$name.log" | sed -E 's/^\[  FAILED  \] ([^ ,]+).*/  \1/' | sort -u || true)
    [ -z "$failed" ] || echo "$failed"
    [ ! -s "$logs/host/$name/left.txt" ] || sed 's/^/  left behind: /' "$logs/host/$name/left.txt"
    # Stopped before GoogleTest's closing lines (a crash, a sanitizer, the
    # time-out): its last lines.
    grep -qE '^\[==========\] [0-9]+ tests? from .* ran\.' "$logs/$name.log" ||
      tail -n 20 "$logs/$name.log" | sed 's/^/  | /'
  done
  exit 1
fi

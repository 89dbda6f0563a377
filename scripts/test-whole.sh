#!/usr/bin/env bash
# Runs each GoogleTest executable of the test build (default build/test, made
# by `scripts/build.sh test`) once, whole, with no filter, so that a test that
# passes alone but fails after others of its executable is caught. The
# executables run in parallel (JOBS), each in the folder CTest runs its tests
# in, with the sanitizer options of the suite, for at most WHOLE_TIMEOUT
# seconds (default 1200). Each one's output is in <build>/whole/NAME.log; the
# longest runs of the last pass are started first. Exits 1 when any fails,
# listing each with its failed tests.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build/test}" && pwd)"
list="$build/tests/gtest-list.txt"
[ -f "$list" ] || { echo "test-whole.sh: $list missing (bash scripts/build.sh test)" >&2; exit 2; }
logs="$build/whole"
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.result
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export WHOLE_TIMEOUT=${WHOLE_TIMEOUT:-1200} logs

# Longest first by the seconds of the last pass (unknown ones first of all).
order() {
  local times="$logs/times.txt"
  while IFS=$'\t' read -r exe dir; do
    secs=$(awk -v n="$(basename "$exe")" '$1 == n { print $2 }' "$times" 2>/dev/null || true)
    printf '%s\t%s\t%s\n' "${secs:-999999}" "$exe" "$dir"
  done <"$list" | sort -t $'\t' -k1,1nr | cut -f2-
}

# One executable: its log, and a line "NAME STATUS SECONDS" in NAME.result.
run_one() {
  local exe=$1 dir=$2 name start rc
  name=$(basename "$exe")
  start=$(date +%s)
  rc=0
  (cd "$dir" && timeout -k 10 "$WHOLE_TIMEOUT" "$exe" --gtest_color=no) >"$logs/$name.log" 2>&1 || rc=$?
  local secs=$(($(date +%s) - start)) status=passed
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    status="timed-out"
  elif [ "$rc" -ne 0 ]; then
    status="failed"
  fi
  echo "$name $status $secs" >"$logs/$name.result"
  printf '%-40s %-9s %5ss\n' "$name" "$status" "$secs"
}
export -f run_one

start=$(date +%s)
order | tr '\t' '\n' | xargs -d '\n' -n 2 -P "${JOBS:-$(nproc)}" bash -c 'run_one "$1" "$2"' _
cat "$logs"/*.result | awk '{ print $1 "\t" $3 }' >"$logs/times.txt"

total=$(ls "$logs"/*.result | wc -l)
mapfile -t bad < <(awk '$2 != "passed" { print $1 }' "$logs"/*.result | sort)
echo "whole-binary pass: ${#bad[@]} of $total executables failed, $(($(date +%s) - start)) s"
if [ "${#bad[@]}" -gt 0 ]; then
  for name in "${bad[@]}"; do
    read -r _ status secs <"$logs/$name.result"
    echo "== $name: $status after ${secs}s (log: $logs/$name.log)"
    failed=$(grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+' "$logs/$name.log" | sed -E 's/^\[  FAILED  \] ([^ ,]+).*/  \1/' | sort -u || true)
    [ -z "$failed" ] || echo "$failed"
    # Stopped before GoogleTest's closing lines (a crash, a sanitizer, the
    # time-out): its last lines.
    grep -qE '^\[==========\] [0-9]+ tests? from .* ran\.' "$logs/$name.log" ||
      tail -n 20 "$logs/$name.log" | sed 's/^/  | /'
  done
  exit 1
fi

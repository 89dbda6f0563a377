#!/usr/bin/env bash
# Installs what is missing, builds the test configuration and runs the whole
# suite with empty host folders (scripts/empty-host.sh, its folders in
# <build>/host-check): a file a test leaves in /opt, /etc, /usr, /var or /tmp
# is named and fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh" test
build=$(cd "${BUILD_DIR:-$here/build/test}" && pwd)
cd "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The failed tests' list is this run's only when it is newer than this mark.
mark=$build/Testing/.test-started
mkdir -p "$build/Testing" && : >"$mark"
rc=0
bash "$here/scripts/empty-host.sh" "$build/host-check" ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600 "$@" ||
  rc=$?
# Why each failed test failed once more, last, where a short tail of the run
# shows it: from its first GoogleTest failure, else the end of its output.
log=$build/Testing/Temporary/LastTest.log failed=$build/Testing/Temporary/LastTestsFailed.log
if [ "$rc" != 0 ] && [ -f "$log" ] && [ "$failed" -nt "$mark" ]; then
  awk -v lines="${FAILED_TAIL_LINES:-8}" '
    NR == FNR { sub(/^[0-9]+:/, ""); want[$0]; next }
    / Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); inside = 0; next }
    /^Output:$/ { getline; inside = name in want; n = 0; first = -1; next }
    inside && /^<end of output>$/ {
      from = first >= 0 ? first : (n > lines ? n - lines : 0)
      printf "why %s failed:\n", name
      for (i = from; i < n && i < from + lines; i++) print "  | " out[i]
      inside = 0; next
    }
    inside { if (first < 0 && / Failure$/) first = n; out[n++] = $0 }' "$failed" "$log" >&2 || true
fi
exit "$rc"

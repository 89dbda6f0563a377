#!/usr/bin/env bash
# Installs what is missing, builds the test configuration and runs the whole suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh" test
cd "${BUILD_DIR:-$here/build/test}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600 "$@"

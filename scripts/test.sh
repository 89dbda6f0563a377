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
bash "$here/scripts/empty-host.sh" "$build/host-check" ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600 "$@"

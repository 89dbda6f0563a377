#!/usr/bin/env bash
# Configures and builds one variant: build.sh test|demo|release|bench
#   test    test seams on, AddressSanitizer and UndefinedBehaviorSanitizer, tests
#   demo    test seams on, optimised, no tests
#   release test seams off, optimised, no tests
#   bench   test seams on, optimised, benchmarks
#   tsan    test seams on, ThreadSanitizer; builds and runs the IT and IR library tests only
# WERROR=ON in the environment makes every compiler warning an error (CI sets it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
variant=${1:-test}
case "$variant" in
  test)    opts=(-DTEST_SEAMS=ON -DSANITIZE=ON -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  demo)    opts=(-DTEST_SEAMS=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  release) opts=(-DTEST_SEAMS=OFF -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release) ;;
  bench)   opts=(-DTEST_SEAMS=ON -DBUILD_TESTING=OFF -DBUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release) ;;
  tsan)    opts=(-DTEST_SEAMS=ON -DTSAN=ON -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "usage: build.sh test|demo|release|bench|tsan" >&2; exit 2 ;;
esac
dir=${BUILD_DIR:-$here/build/$variant}
cmake -S "$here" -B "$dir" -G Ninja "${opts[@]}" -DWERROR="${WERROR:-OFF}" >/dev/null
if [ "$variant" = tsan ]; then
  cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target kelvra_itlib_tests kelvra_irlib_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$dir/tests/kelvra_itlib_tests"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$dir/tests/kelvra_irlib_tests"
  exit
fi
cmake --build "$dir" -j "${JOBS:-$(nproc)}"

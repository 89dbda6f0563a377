#!/usr/bin/env bash
# Static analysis of kavri/, kelvra/ and sim/ with cppcheck over the build's compile
# commands (default build/test, made by `scripts/build.sh test`). Exits
# non-zero on any finding that is not suppressed, either in
# scripts/cppcheck-suppressions.txt or inline (cppcheck-suppress), each with
# its reason.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
# cppcheck names the files as the project does: relative to this folder, so
# that the filters and the suppressions match.
build="$(realpath --relative-to="$here" "${1:-$here/build/test}")"
exec cppcheck -j "${JOBS:-$(nproc)}" --std=c++17 --enable=warning,portability --inline-suppr --quiet \
  --error-exitcode=1 --suppressions-list=scripts/cppcheck-suppressions.txt \
  --project="$build/compile_commands.json" --file-filter='kavri/*' --file-filter='kelvra/*' --file-filter='sim/*' \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]'

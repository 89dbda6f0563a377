#!/usr/bin/env bash
# clang-tidy's bugprone and static-analyzer checks (kelvra/access/.clang-tidy)
# over the access libraries, with the build's compile commands (default
# build/test, made by `scripts/build.sh test`). Exits non-zero on a finding.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build/test}" && pwd)"
python3 - "$build/compile_commands.json" "$here/kelvra/access/" <<'PY' | xargs -0 -r -n 1 -P "${JOBS:-4}" clang-tidy -p "$build" --quiet
import json, sys
files = sorted({e["file"] for e in json.load(open(sys.argv[1])) if e["file"].startswith(sys.argv[2])})
sys.stdout.write("".join(f + "\0" for f in files))
PY

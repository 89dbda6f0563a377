#!/usr/bin/env bash
# Installs what is missing, builds, and runs a short demo of both programs in a
# temporary root against the stand-ins. Nothing is left outside that root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh" demo
bin=${BUILD_DIR:-$here/build/demo}/bin

root=$(mktemp -d "${TMPDIR:-/tmp}/kvdemo.XXXXXX")
trap 'rm -rf "$root"' EXIT
export KAVRI_TEST_ROOT=$root KELVRA_TEST_ROOT=$root HOSTBIN_STATE=$root/.hostbin
export PATH=$here/sim/hostbin/bin:$PATH

step() { printf '\n== %s\n' "$*"; }
show() { printf '$ %s\n' "$*"; set +e; "$@"; local rc=$?; set -e; printf '(exit %d)\n' "$rc"; }

step "kavri"
show "$bin/kavri" /version

step "kelvra (its logs land in the working folder, here inside the temporary root)"
mkdir -p "$root/work"
cd "$root/work"
show "$bin/kelvra" /call show J
show "$bin/kelvra" /c0 show
cd "$here"

printf '\ndemo finished; temporary root %s removed\n' "$root"

# Sourced by the root scripts with their arguments (COMMAND ROOT ...): sets
# cmd and root (an absolute path; start makes the folder). simBuild FOLDER
# FILE... picks the build whose programs the root uses: FOLDER when given,
# else $BUILD_DIR when set, else the first of build/demo (what scripts/demo.sh
# builds) and build/test that holds every FILE; with none, it builds the demo
# variant.
cmd=${1:?command}
[ "$cmd" = start ] && mkdir -p "${2:?root}"
root=$(cd "${2:?root}" && pwd)

simBuild() {
  local given=$1 dir f ok
  shift
  if [ -n "$given" ] || [ -n "${BUILD_DIR:-}" ]; then
    dir=${given:-$BUILD_DIR}
    [ -d "$dir" ] || { echo "no build at $dir" >&2; return 1; }
    (cd "$dir" && pwd)
    return
  fi
  for dir in "$src/build/demo" "$src/build/test"; do
    ok=1
    for f; do [ -e "$dir/$f" ] || ok=0; done
    [ "$ok" = 1 ] && { echo "$dir"; return; }
  done
  echo "no build holds $*: building the demo variant (scripts/build.sh demo)" >&2
  bash "$src/scripts/build.sh" demo >&2
  echo "$src/build/demo"
}

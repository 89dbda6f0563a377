# Sourced by the root scripts with their arguments (COMMAND ROOT ...) after
# they set `commands` (the commands they take): sets cmd and root (an
# absolute path; start makes the folder). With no command, an unknown one or
# no root it prints the script's header comment (its usage) and exits 2; a
# root that is not there ends it with a plain error. simBuild FOLDER FILE...
# picks the build whose programs the root uses: FOLDER when given, else
# $BUILD_DIR when set, else the first of build/demo (what scripts/demo.sh
# builds) and build/test that holds every FILE; with none, it builds the demo
# variant. running PID: whether that process runs.
usage() {
  sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0" >&2
}
cmd=${1:-}
if [ -z "$cmd" ]; then
  usage
  exit 2
fi
case " $commands " in
  *" $cmd "*) ;;
  *)
    echo "$(basename "$0"): unknown command: $cmd" >&2
    usage
    exit 2
    ;;
esac
if [ -z "${2:-}" ]; then
  echo "$(basename "$0") $cmd: no root named" >&2
  usage
  exit 2
fi
[ "$cmd" = start ] && mkdir -p "$2"
if [ ! -d "$2" ]; then
  echo "$(basename "$0") $cmd: no root at $2 (make one with: $(basename "$0") start $2)" >&2
  exit 1
fi
root=$(cd "$2" && pwd)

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

# True while the process runs (one that ended, its parent not yet told, does not).
running() {
  local state
  state=$(sed -n 's/^.*) \(.\).*/\1/p' "/proc/$1/stat" 2> /dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

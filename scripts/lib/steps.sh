# Sourced by the root and demo scripts: errors end the script, and a command
# that fails says on standard error which step of the script failed, the
# command and its exit status (an ERR trap).
#   step TEXT         names the step now under way
#   quiet CMD [ARG]   runs CMD with its output held back; when it fails, that
#                     output (its last 40 lines) is shown under the step's line
# A script that lets a command fail on purpose tests it (if, ||, &&).
set -Eeuo pipefail
stepName="start-up"
stepCommand="" stepOutput=""
step() { stepName=$*; }
stepFailed() {
  local rc=$1 command=$2 line=$3
  # Once, from the script itself: a subshell's failure is told by the
  # command that ran it.
  [ "$BASH_SUBSHELL" -eq 0 ] || return 0
  [ -z "$stepCommand" ] || command=$stepCommand
  # A function of the script that gave up said why itself.
  [[ $command != return* ]] || command="gave up (the reason above)"
  echo "$(basename "$0"): $stepName failed: ${command%%$'\n'*} (exit $rc, line $line)" >&2
  [ -z "$stepOutput" ] || printf '%s\n' "$stepOutput" | tail -n 40 | sed 's/^/  | /' >&2
  stepCommand="" stepOutput=""
}
trap 'stepFailed $? "$BASH_COMMAND" "$LINENO"' ERR
quiet() {
  local out rc=0
  out=$("$@" 2>&1) || rc=$?
  [ "$rc" = 0 ] && return 0
  stepCommand=$* stepOutput=$out
  return "$rc"
}

# Common part of every fake host command; sourced by the scripts in ../bin.
#
# State lives under $HOSTBIN_STATE (default: <test root>/.hostbin):
#   calls.log            one line a call: the command and its arguments, separated by 0x1f
#   <cmd>/answers        lines "NAME<TAB>GLOB": the first GLOB matching the argument text
#                        (arguments joined by one blank) selects NAME
#   <cmd>/NAME.out .err .rc   what that answer prints and its exit code
#   <cmd>/default.out .rc     the answer when no rule matches
# A fake never acts on the real machine: without a test root it refuses.
#
#
# The root the fakes take for the host's / (fake_root, no trailing slash;
# fake_rooted=1 when one is known): the test root, or "" in the host-shaped
# run (kavri-sim-root.sh host), where the root is / and SIM_ROOT=/ says so;
# that run's root holds the marker /.tier (a regular file), which a real
# machine lacks: without it SIM_ROOT=/ is refused before anything is written.

fake_cmd=${FAKE_CMD:-${0##*/}}

fake_root=
fake_rooted=1
if [ -n "${KAVRI_TEST_ROOT:-}" ]; then
  fake_root=${KAVRI_TEST_ROOT%/}
elif [ -n "${KELVRA_TEST_ROOT:-}" ]; then
  fake_root=${KELVRA_TEST_ROOT%/}
elif [ "${SIM_ROOT:-}" != / ]; then
  fake_rooted=0
elif [ ! -f /.tier ] || [ -L /.tier ]; then
  echo "$fake_cmd (fake): SIM_ROOT=/ outside a host-shaped root (no /.tier); refused" >&2
  exit 127
fi
if [ -z "${HOSTBIN_STATE:-}" ]; then
  if [ "$fake_rooted" = 0 ]; then
    echo "$fake_cmd (fake): no test root set" >&2
    exit 127
  fi
  HOSTBIN_STATE=$fake_root/.hostbin
fi
fake_dir=$HOSTBIN_STATE/$fake_cmd
[ -d "$fake_dir" ] || mkdir -p "$fake_dir"

# Appends this call to the call log.
fake_log_call() {
  local line=$fake_cmd a
  for a in "$@"; do
    a=${a//$'\n'/\\n}
    line+=$'\x1f'$a
  done
  printf '%s\n' "$line" >> "$HOSTBIN_STATE/calls.log"
}

# Prints the selected answer and exits with its code.
fake_reply() {
  local args="$*" name="" rule_name rule_glob
  if [ -f "$fake_dir/answers" ]; then
    while IFS=$'\t' read -r rule_name rule_glob; do
      [ -n "$rule_name" ] || continue
      # shellcheck disable=SC2053
      if [[ $args == $rule_glob ]]; then
        name=$rule_name
        break
      fi
    done < "$fake_dir/answers"
  fi
  if [ -z "$name" ]; then
    if [ -f "$fake_dir/default.out" ] || [ -f "$fake_dir/default.rc" ]; then
      name=default
    else
      echo "$fake_cmd (fake): no answer for: $args" >&2
      exit 127
    fi
  fi
  [ -f "$fake_dir/$name.out" ] && cat "$fake_dir/$name.out"
  [ -f "$fake_dir/$name.err" ] && cat "$fake_dir/$name.err" >&2
  local rc=0
  if [ -f "$fake_dir/$name.rc" ]; then
    rc=$(<"$fake_dir/$name.rc")
    rc=${rc//[!0-9]/}
  fi
  exit "${rc:-0}"
}

# State helpers for fakes that keep values between calls.
fake_state_get() { cat "$fake_dir/state.$1" 2>/dev/null; }
fake_state_set() { printf '%s' "$2" > "$fake_dir/state.$1"; }

# True when one of the rules written for this command matches the arguments,
# so that a fake with logic of its own lets explicit rules go first.
fake_rule_matches() {
  local args="$*" rule_name rule_glob
  [ -f "$fake_dir/answers" ] || return 1
  while IFS=$'\t' read -r rule_name rule_glob; do
    [ -n "$rule_name" ] || continue
    # shellcheck disable=SC2053
    [[ $args == $rule_glob ]] && return 0
  done < "$fake_dir/answers"
  return 1
}

# Holds the call while the file hold.NAME stands in the command's folder;
# the call's pid is first appended to held.NAME, so that a test sees that it
# has begun and whether it still runs.
fake_hold() {
  [ -f "$fake_dir/hold.$1" ] || return 0
  printf '%s\n' "$$" >> "$fake_dir/held.$1"
  while [ -f "$fake_dir/hold.$1" ]; do sleep 0.05; done
}

# Shared state folder of fakes that work together (mount and umount).
fake_shared_dir() {
  mkdir -p "$HOSTBIN_STATE/$1"
  printf '%s' "$HOSTBIN_STATE/$1"
}

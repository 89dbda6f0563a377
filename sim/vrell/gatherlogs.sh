#!/usr/bin/env bash
# Stand-in for the engine's log-gathering script. Its mode comes from
# $KAVRI_TEST_ROOT/.vrell/gatherlogs.mode (default ok):
#   ok         makes VRELL_KAVRI_Logs_<n>.tar.gz in the working directory and names it
#   okzip      the same with a .zip archive
#   noarchive  ends well but names no archive
#   badname    names an archive whose name leads out of the working directory
#   fail       prints an error and exits 1
#   hang       never ends
# Every call appends its arguments (separated by 0x1f) to .vrell/gatherlogs.calls.
if [ -z "${KAVRI_TEST_ROOT:-}" ]; then
  echo "gatherlogs (stand-in): no test root set" >&2
  exit 127
fi
state=$KAVRI_TEST_ROOT/.vrell
mkdir -p "$state"
line=gatherlogs
for a in "$@"; do line+=$'\x1f'$a; done
printf '%s\n' "$line" >> "$state/gatherlogs.calls"
mode=$(cat "$state/gatherlogs.mode" 2>/dev/null || echo ok)
n=$(( $(wc -l < "$state/gatherlogs.calls") ))
case "$mode" in
  ok|okzip)
    ext=tar.gz
    [ "$mode" = okzip ] && ext=zip
    name=VRELL_KAVRI_Logs_$(date +%Y%m%d)_$n.$ext
    printf 'collected logs\n' > "$name"
    echo "Collecting logs ..."
    echo "Logs are collected in $name"
    ;;
  noarchive)
    echo "Collecting logs ... nothing collected"
    ;;
  badname)
    echo "Logs are collected in VRELL_KAVRI_Logs_x/../../outside.tar.gz"
    ;;
  fail)
    echo "gatherlogs: cannot collect logs" >&2
    exit 1
    ;;
  hang)
    while :; do sleep 1; done
    ;;
esac
exit 0

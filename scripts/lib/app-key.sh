#!/usr/bin/env bash
# Writes kavri's app-account key setting into a root as an installation does:
#   app-key.sh ROOT
# ROOT/etc/kavri/appaccount.conf, made once (a key already there stays), for
# root alone, one line "ApplicationKey=" and 72 characters of letters, digits,
# '+', '-', '.' and '_'. The key is never printed.
set -euo pipefail
root=${1:?root}
mkdir -p "$root/etc/kavri"
setting=$root/etc/kavri/appaccount.conf
[ -f "$setting" ] && exit 0
key=$(openssl rand -base64 54 | tr -d '\n' | tr '/=' '_-')
[ "${#key}" = 72 ] || { echo "app-key.sh: no key made" >&2; exit 1; }
(umask 077 && printf 'ApplicationKey=%s\n' "$key" > "$setting.new")
mv "$setting.new" "$setting"

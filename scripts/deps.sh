#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need.
# Idempotent: runs apt-get only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev libsqlite3-dev sqlite3 libssl-dev openssl
  libjsoncpp-dev rapidjson-dev zlib1g-dev libminizip-dev
  libtss2-dev swtpm swtpm-tools tpm2-tools
  libfuse3-dev fuse3 bison flex rpm gnupg
  python3 python-is-python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zip unzip procps util-linux xorriso strace
  cppcheck clang-tidy clang-format-14
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null

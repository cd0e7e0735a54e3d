#!/usr/bin/env bash
# Installs what this machine lacks to build and test Hoardex (Debian).
# Quiet and quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

want=(cmake ninja-build g++ pkg-config libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev libpcre2-dev libgtest-dev nodejs)
want+=("$@")
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "[SETUP] Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

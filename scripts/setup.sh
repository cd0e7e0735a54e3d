#!/usr/bin/env bash
# Installs what this machine lacks to build and test Hoardex (Debian).
# Quiet and quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

want=(cmake ninja-build g++ pkg-config libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev libpcre2-dev libgtest-dev)
# The Windows build: MinGW-w64 (POSIX threads), Wine to run it, and what
# scripts/windows-deps.sh needs to fetch and prepare the library sources.
want+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 dpkg-dev tcl googletest)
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
scripts/windows-deps.sh

#!/usr/bin/env bash
# Installs what this machine lacks to build and test Hoardex (Debian).
# Quiet and quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

want=(cmake ninja-build g++ pkg-config libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev libpcre2-dev libgtest-dev sqlite3)
# The Windows build: MinGW-w64 (POSIX threads), Wine to run it, and what
# scripts/windows-deps.sh needs to fetch and prepare the library sources.
want+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 dpkg-dev tcl googletest)
want+=(chromium)  # the browser tests drive it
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

# Front end and browser tests: Node packages from the committed lock. npm ci
# runs only when node_modules is missing or was installed from another lock.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "[SETUP] ERROR: node and npm are required to build the front end (Node.js 20.19 or later)." >&2
  exit 1
fi
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "[SETUP] ERROR: Node.js $(node --version) is too old for the front-end build; 20.19 or later is needed." >&2
  exit 1
fi
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
stamp=node_modules/.hoardex-lock.sha256
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_sum" ]; then
  echo "[SETUP] npm ci ($(node --version))"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_sum" >"$stamp"
fi

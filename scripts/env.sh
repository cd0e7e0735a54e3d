# Sourced by every script here (never run): the tools and the environment they
# run in come from what scripts/setup.sh installed, not from whatever a machine
# happens to have first on PATH or in its locale.

hx_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# UTF-8 text for everything started from here: a clean environment has no LANG,
# and Wine takes the Windows code pages from it. C.UTF-8 is part of Debian's libc.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE

# Root installs directly; anyone else through sudo.
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"

# The front end and the Node test runners need Node.js 20.19 or later. Where
# the system's is older, setup installs the Node pinned in scripts/node into
# build/node, and then that one comes first (CMake prefers it the same way).
hx_node_ok() {
  "$1" -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)' >/dev/null 2>&1
}
if [ -x "$hx_root/build/node/bin/node" ]; then
  case ":$PATH:" in
    *":$hx_root/build/node/bin:"*) ;;
    *) export PATH="$hx_root/build/node/bin:$PATH" ;;
  esac
fi
# For the scripts that run Node: stop at once, saying why, on a Node too old.
hx_need_node() {
  hx_node_ok node || {
    echo "[SETUP] ERROR: Node.js 20.19 or later is needed (found: $(node --version 2>/dev/null || echo none)); run scripts/setup.sh" >&2
    exit 1
  }
}

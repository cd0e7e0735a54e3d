#!/usr/bin/env bash
# Installs what is missing, builds, and starts Hoardex.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
scripts/setup.sh
. scripts/env.sh  # again: setup may have just installed the pinned Node
scripts/build.sh dev
exec build/dev/hoardex "$@"

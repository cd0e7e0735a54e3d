#!/usr/bin/env bash
# Installs what is missing, builds, and starts Hoardex.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
scripts/setup.sh
scripts/build.sh dev
exec build/dev/hoardex "$@"

#!/usr/bin/env bash
# Builds the Windows release and packs it as the installer expects it:
#   build/windows/hoardex-windows-{version}.zip
#     hoardex.exe  version.txt  _internal/web/  _internal/database/
# (the installed layout: assets in _internal beside the executable).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
scripts/setup.sh
. scripts/env.sh  # again: setup may have just installed the pinned Node
scripts/build.sh windows >/dev/null
bin="$PWD/build/windows"
version="$(head -n1 database/VERSION | tr -d '[:space:]')"
for f in hoardex.exe version.txt web/index.html web/overlay.html "database/sc_data_$version.db"; do
  [ -e "$bin/$f" ] || { echo "[PACKAGE] $bin/$f is missing" >&2; exit 1; }
done

stage="$bin/package"
rm -rf "$stage"
mkdir -p "$stage/_internal"
cp "$bin/hoardex.exe" "$bin/version.txt" "$stage/"
cp -r "$bin/web" "$stage/_internal/web"
cp -r "$bin/database" "$stage/_internal/database"
# The release's database folder is read-only data: no stray journals or
# per-user files from a development run.
find "$stage/_internal/database" -type f \( -name '*-journal' -o -name '*-wal' -o -name '*-shm' \
  -o -name 'settings.ini' -o -name 'log_hwm.txt' \) -delete

zip="$bin/hoardex-windows-$version.zip"
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip hoardex.exe version.txt _internal)
echo "[PACKAGE] $zip ($(du -h "$zip" | cut -f1))"

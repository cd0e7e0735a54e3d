#!/usr/bin/env bash
# Whole processes, one pass each, file read included: a run of the program's
# own path over LOG and `grep -F -c` with the same markers (the recogniser
# table's literals) on the same file, in turn, RUNS times. Prints each run
# with the load average, then min / median / max of the wall times, of the
# CPU times and of the ratio of wall times (same round).
#
#   bench/replay_runs.sh LOG [runs=5] [replay|catchup] [build dir=build/dev]
# replay:  listener_replay LOG 1 file (the tail loop's reads, groups and marks)
# catchup: catch_up_bench LOG (the already-in-PU check and the full
#          retroactive scan on a scratch database; LOG must be named Game.log)
set -euo pipefail
log="$1"
runs="${2:-5}"
mode="${3:-replay}"
bench="${4:-build/dev}/bench"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$bench/listener_replay" "$log" 1 markers > "$tmp/markers.txt"
case "$mode" in
  replay) cmd=("$bench/listener_replay" "$log" 1 file nogrep) ;;
  catchup) cmd=("$bench/catch_up_bench" "$log") ;;
  *) echo "mode: replay or catchup" >&2; exit 2 ;;
esac
cat "$log" > /dev/null  # warm cache for both
: > "$tmp/rows"
for i in $(seq "$runs"); do
  load="$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo '?')"
  /usr/bin/time -f "%e %U %S %M" -o "$tmp/g" grep -F -c -f "$tmp/markers.txt" "$log" > "$tmp/grep.out"
  /usr/bin/time -f "%e %U %S %M" -o "$tmp/r" "${cmd[@]}" > "$tmp/out" 2> "$tmp/err"
  read -r gw gu gs _ < "$tmp/g"
  read -r rw ru rs rm < "$tmp/r"
  echo "$rw $(awk "BEGIN{print $ru+$rs}") $gw $(awk "BEGIN{print $gu+$gs}") $(awk "BEGIN{printf \"%.2f\", $rw/$gw}") $rm $load" >> "$tmp/rows"
  echo "run $i: $mode ${rw} s (cpu $(awk "BEGIN{print $ru+$rs}") s, ${rm} KB peak)  grep ${gw} s  ratio $(awk "BEGIN{printf \"%.2f\", $rw/$gw}")  load $load"
done
stats() {  # column number, label
  sort -g -k"$1","$1" "$tmp/rows" | awk -v c="$1" -v l="$2" '{v[NR]=$c} END{m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%-22s min %s  median %s  max %s\n", l, v[1], m, v[NR]}'
}
echo "lines matched by grep: $(cat "$tmp/grep.out")"
stats 1 "$mode wall (s)"
stats 2 "$mode cpu (s)"
stats 3 "grep -F -c wall (s)"
stats 4 "grep -F -c cpu (s)"
stats 5 "ratio (wall)"
stats 6 "$mode peak RSS (KB)"

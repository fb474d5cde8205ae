#!/usr/bin/env bash
# Peak memory of `quendal TABLE OUT k` at several sizes of the bench table,
# with the default workers and with --workers=0 (the serial walk): the peak
# is to stay the same whatever the table's size.
#
#   bench/memory.sh [N ...]          RUNS=5 bench/memory.sh 20000 200000 2000000
#
# Sizes default to 20000 and 2000000 records. Each table is generated in a
# temporary directory, measured, and removed before the next, so the disk
# holds one table and its output at a time (2000000 records: a table of
# about 1.5 GB and an output of about 0.8 GB); a size the disk has no room
# for is refused before anything is written. Each command runs RUNS times
# (default 3) after one warm-up run; the peak RSS is the largest that
# /usr/bin/time reports, wall and CPU (user + system) seconds the median.
#
# Uses build/quendal and build/bench/make_bench_table (brought up to date
# first), or the binary named in QUENDAL. Needs /usr/bin/time (Debian: time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-3}"
quendal="${QUENDAL:-$root/build/quendal}"
if [ "$#" -eq 0 ]; then set -- 20000 2000000; fi
for n in "$@"; do
    [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "not a number of records: $n" >&2; exit 2; }
done
targets=(make_bench_table)
[ -n "${QUENDAL:-}" ] || targets+=(quendal)
(cd "$root" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target "${targets[@]}" >/dev/null)
generator="$root/build/bench/make_bench_table"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work="$(mktemp -d -t quendal-memory.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# A record of the bench table is 757 bytes and writes about 405 bytes of
# items; a tenth more and 64 MB besides leave the disk some room.
need_kb() { echo $(( ($1 * (757 + 405) * 11 / 10) / 1024 + 65536 )); }

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {  # label, then the command: prints one row
    local label="$1" walls="" cpus="" peak=0 start wall user sys rss
    shift
    "$@" >/dev/null
    for _ in $(seq "$runs"); do
        rm -f "$work/OUT"
        start=$(date +%s%N)
        /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null
        wall=$(( $(date +%s%N) - start ))
        read -r user sys rss <"$work/time"
        walls+="$(awk -v ns="$wall" 'BEGIN { printf "%.3f", ns / 1e9 }')"$'\n'
        cpus+="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')"$'\n'
        if (( rss > peak )); then peak=$rss; fi
    done
    printf '%-10s %9s %10s %-16s %8s %7s %12s\n' "$records" "$table_mb" "$out_mb" "$label" \
        "$(printf '%s' "$walls" | median)" "$(printf '%s' "$cpus" | median)" \
        "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')"
}

echo "$(uname -sr), $(nproc) cpus, $(awk '/MemAvailable/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo) of memory available"
echo "$runs runs each after one warm-up; wall and CPU (user+sys) s: median; peak RSS: largest"
printf '%-10s %9s %10s %-16s %8s %7s %12s\n' records "table MB" "output MB" command "wall s" "CPU s" "peak RSS MB"
for records in "$@"; do
    free_kb="$(df -Pk "$work" | awk 'NR == 2 { print $4 }')"
    if (( free_kb < $(need_kb "$records") )); then
        echo "$records records: $(( free_kb / 1024 )) MB free in $work, $(( $(need_kb "$records") / 1024 )) MB needed: left out" >&2
        continue
    fi
    "$generator" "$work/BENCH.DBF" "$records"
    "$quendal" "$work/BENCH.DBF" "$work/OUT" k >/dev/null
    table_mb="$(awk -v b="$(stat -c %s "$work/BENCH.DBF")" 'BEGIN { printf "%.1f", b / 1e6 }')"
    out_mb="$(awk -v b="$(stat -c %s "$work/OUT")" 'BEGIN { printf "%.1f", b / 1e6 }')"
    measure "default workers" "$quendal" "$work/BENCH.DBF" "$work/OUT" k
    measure "--workers=0" "$quendal" --workers=0 "$work/BENCH.DBF" "$work/OUT" k
    rm -f "$work/BENCH.DBF" "$work/OUT"
done

#!/usr/bin/env bash
# Times the walk at each number of workers (0 = serial, 1, 2, 3, 4, 6, 8) and
# size of chunk (64 KiB to 4 MiB of records), with this thread writing the
# chunks in order and with the workers writing their own (pwrite), on a
# generated table of N records (default 200000), with bench/walk_sweep;
# every output is checked against the serial walk's.
#
#   bench/sweep.sh [N]          RUNS=9 bench/sweep.sh 2000000
#
# Builds walk_sweep and make_bench_table in build/ first. RUNS (default 7)
# runs of each setting after one warm-up round; on a machine shared with
# other work, take 7 or more. The table and the outputs go to one temporary
# directory, removed at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
records="${1:-200000}"
runs="${RUNS:-7}"
(cd "$root" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target walk_sweep make_bench_table >/dev/null)

work="$(mktemp -d -t quendal-sweep.XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$root/build/bench/make_bench_table" "$work/BENCH.DBF" "$records"

echo "$(uname -sr), $(nproc) cpus, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
"$root/build/bench/walk_sweep" "$work/BENCH.DBF" "$runs"

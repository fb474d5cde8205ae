#!/usr/bin/env bash
# Times quendal against the floor (the read+write floor, cat, dd) and two
# independent dBASE readers on a generated table of N records (default
# 200000), and prints the ratios the project holds quendal to.
#
#   bench/run.sh [N]          RUNS=7 bench/run.sh 2000000
#
# Uses the release build (build/quendal, brought up to date first), or the
# binary named in QUENDAL. The table is written by make_bench_table, and the
# read+write floor is io_floor, each from build/ or build-bench/ (built in
# build/ when neither has it). On a machine shared with other work, take
# RUNS=7 or more. Needs
# python3, /usr/bin/time (Debian: time), and
# for the peers dbfdump (shapelib) and /usr/bin/python3 with dbfread
# (python3-dbfread); a missing peer is left out of the table.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
records="${1:-200000}"
runs="${RUNS:-5}"
quendal="${QUENDAL:-$root/build/quendal}"

if [ -z "${QUENDAL:-}" ]; then
    (cd "$root" && cmake --preset default >/dev/null &&
        cmake --build --preset default --target quendal make_bench_table io_floor >/dev/null)
fi
# The path of a bench tool, built in build/ when no tree has it.
bench_tool() {
    local dir
    for dir in build build-bench; do
        if [ -x "$root/$dir/bench/$1" ]; then
            echo "$root/$dir/bench/$1"
            return
        fi
    done
    (cd "$root" && cmake --preset default >/dev/null &&
        cmake --build --preset default --target "$1" >/dev/null)
    echo "$root/build/bench/$1"
}
generator="$(bench_tool make_bench_table)"
io_floor="$(bench_tool io_floor)"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

# The table and every output go to one directory on one disk.
work="$(mktemp -d -t quendal-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$generator" "$work/BENCH.DBF" "$records"

echo "$(uname -sr), $(nproc) cpus, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
python3 "$root/bench/timing.py" "$work/BENCH.DBF" "$quendal" "$work" "$runs" "$io_floor"

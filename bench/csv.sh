#!/usr/bin/env bash
# Times the same questions read from a dBASE table and from a CSV file: a
# generated table of N records (default 200000), its selected questions
# written as CSV by quendal itself and then written back as a table, so
# that both inputs hold the same items. Prints, for each output format, the
# median wall and CPU time of RUNS runs (default 5) of each input and their
# ratio CSV / table.
#
#   bench/csv.sh [N]          RUNS=9 bench/csv.sh 1000000
#
# Uses build/quendal (brought up to date first), or the binary named in
# QUENDAL. Needs python3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
records="${1:-200000}"
runs="${RUNS:-5}"
quendal="${QUENDAL:-$root/build/quendal}"
if [ -z "${QUENDAL:-}" ]; then
    (cd "$root" && cmake --preset default >/dev/null &&
        cmake --build --preset default --target quendal make_bench_table >/dev/null)
fi
generator=""
for dir in build build-bench; do
    [ -x "$root/$dir/bench/make_bench_table" ] && generator="$root/$dir/bench/make_bench_table" && break
done
[ -n "$generator" ] || { echo "build make_bench_table first" >&2; exit 1; }

work="$(mktemp -d -t quendal-csv.XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$generator" "$work/source.dbf" "$records"
"$quendal" --quiet --format=csv "$work/source.dbf" "$work/bank.csv" 2>/dev/null || true
# The table holds the CSV's questions, so the two runs write the same items.
if "$quendal" --quiet --format=dbf "$work/bank.csv" "$work/bank.dbf" 2>/dev/null; then
    table="$work/bank.dbf"
else
    table="$work/source.dbf"
fi
echo "$(uname -sr), $(nproc) cpus; $records records, table $(stat -c %s "$table") bytes, CSV $(stat -c %s "$work/bank.csv") bytes"

python3 - "$quendal" "$table" "$work/bank.csv" "$work" "$runs" <<'PY'
import resource, statistics, subprocess, sys, time
quendal, table, csv, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])

def timed(args):
    # Wall time by the clock around the process, CPU time from its rusage:
    # finer than the 10 ms of /usr/bin/time for runs of a tenth of a second.
    walls, cpus = [], []
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        r = subprocess.run([quendal, "--quiet"] + args,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if r.returncode not in (0, 1):  # 1: some questions were left out
            sys.exit(r.stderr)
        walls.append(wall)
        cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return statistics.median(walls), statistics.median(cpus)

print(f"{'format':<8} {'table wall':>10} {'csv wall':>9} {'ratio':>6}   {'table cpu':>9} {'csv cpu':>8} {'ratio':>6}")
for fmt in ["text", "gift", "csv"]:
    t = timed(["--format=" + fmt, "--encoding=utf-8", table, work + "/out-table"])
    c = timed(["--format=" + fmt, "--encoding=utf-8", csv, work + "/out-csv"])
    print(f"{fmt:<8} {t[0]:>10.3f} {c[0]:>9.3f} {c[0] / t[0]:>6.2f}   {t[1]:>9.3f} {c[1]:>8.3f} {c[1] / t[1]:>6.2f}")
PY

#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target at once for SECONDS
# (default 60), each from a temporary copy of its corpus, so the committed
# corpus never grows here. Fails on any crash, leak, sanitizer report, or an
# input that takes more than a second. A longer run is the same with a larger
# number; name targets after it to run only those.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# Logs and any failing input are kept in build-fuzz/fuzz-runs/. Tables in
# QUENDAL_PEER_TABLES, when set, are read as further inputs to the table
# reader (never written to).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(fuzz_table_read fuzz_item_layout fuzz_table_write
           fuzz_export_gift fuzz_export_moodle_xml fuzz_export_aiken fuzz_export_csv
           fuzz_export_html
           fuzz_parallel_walk fuzz_score fuzz_csv_bank)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

work="$(mktemp -d)"
runs=build-fuzz/fuzz-runs
mkdir -p "$runs"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

for target in "${targets[@]}"; do
  [ -d "fuzz/corpus/$target" ] || { echo "no corpus for $target" >&2; exit 2; }
  mkdir "$work/$target"
  cp -R "fuzz/corpus/$target/." "$work/$target/"
  inputs=("$work/$target")
  case "$target" in
    fuzz_item_layout) max_len=1024 ;;
    fuzz_table_write) max_len=4096 ;;
    fuzz_export_*|fuzz_parallel_walk|fuzz_score) max_len=8192 ;;
    *) max_len=16384 ;;
  esac
  if [ "$target" = fuzz_table_read ] && [ -n "${QUENDAL_PEER_TABLES:-}" ] &&
     [ -d "$QUENDAL_PEER_TABLES" ]; then
    inputs+=("$QUENDAL_PEER_TABLES")
  fi
  rm -f "$runs/$target".log "$runs/$target"-*
  "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$runs/$target-" \
    "${inputs[@]}" >"$runs/$target.log" 2>&1 &
  pids+=("$!")
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$target.log")"
    echo "$target: ok, ${seconds} s, ${execs:-?} executions"
  else
    status=1
    echo "$target: FAILED (log: $runs/$target.log)"
    grep -E 'ERROR|SUMMARY|property broken|runtime error|ALARM|Test unit written' \
      "$runs/$target.log" | head -20 || true
  fi
done
pids=()
exit "$status"

#!/usr/bin/env bash
# Times headless Chromium printing the HTML page of a generated table of N
# records (default 2000) to PDF, and quendal writing that page, against the
# text format of the same table.
#
#   bench/html_print.sh [N]          RUNS=3 bench/html_print.sh 20000
#
# Uses build/quendal and build/bench/make_bench_table (brought up to date
# first), or the binary named in QUENDAL. Needs chromium and poppler-utils.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
records="${1:-2000}"
runs="${RUNS:-5}"
quendal="${QUENDAL:-$root/build/quendal}"
if [ -z "${QUENDAL:-}" ]; then
    (cd "$root" && cmake --preset default >/dev/null &&
        cmake --build --preset default --target quendal make_bench_table >/dev/null)
fi
for tool in chromium pdfinfo python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work="$(mktemp -d -t quendal-html.XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$root/build/bench/make_bench_table" "$work/BENCH.DBF" "$records" --all-marked >/dev/null

# Median wall seconds of RUNS runs of "$@", after one warm-up run.
median() {
    "$@" >/dev/null 2>&1 || true
    for _ in $(seq "$runs"); do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        echo "$end - $start" | bc -l 2>/dev/null || python3 -c "print($end - $start)"
    done | sort -g | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] }'
}

print_pdf() {
    rm -rf "$work/profile"
    timeout 600 chromium --headless --no-sandbox --disable-gpu --no-first-run \
        --no-default-browser-check --disable-extensions --no-pdf-header-footer \
        --user-data-dir="$work/profile" --print-to-pdf="$work/page.pdf" "file://$work/page.html"
}

text_s=$(median "$quendal" "$work/BENCH.DBF" "$work/out.txt" k)
html_s=$(median "$quendal" --format=html "$work/BENCH.DBF" "$work/page.html" k)
pdf_s=$(median print_pdf)
pages=$(pdfinfo "$work/page.pdf" | awk '/^Pages:/ { print $2 }')
items=$(grep -o '<div class="item">' "$work/page.html" | wc -l)
printf '%s records, %s items: quendal text %s s, html %s s (%s KB); Chromium print to PDF %s s, %s pages (%s KB); median of %s\n' \
    "$records" "$items" "$text_s" "$html_s" "$(( $(stat -c %s "$work/page.html") / 1024 ))" \
    "$pdf_s" "$pages" "$(( $(stat -c %s "$work/page.pdf") / 1024 ))" "$runs"

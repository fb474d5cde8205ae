#!/usr/bin/env bash
# Times --score on generated answer sheets: N students (default 100000) on
# 4 forms of K items (default 100), a key like the one --forms writes, the
# answers drawn so that abler students choose the key more often. Prints the
# median wall and CPU time of RUNS runs (default 5) on one core, and the
# peak memory.
#
#   bench/score.sh [N] [K]          RUNS=9 bench/score.sh 1000000 100
#
# Uses build/quendal (brought up to date first), or the binary named in
# QUENDAL. Needs /usr/bin/time (Debian: time); taskset keeps the run on one
# core where it is there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
students="${1:-100000}"
items="${2:-100}"
runs="${RUNS:-5}"
quendal="${QUENDAL:-$root/build/quendal}"
if [ -z "${QUENDAL:-}" ]; then
    (cd "$root" && cmake --preset default >/dev/null &&
        cmake --build --preset default --target quendal >/dev/null)
fi
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
one_core=()
command -v taskset >/dev/null && one_core=(taskset -c 0)

work="$(mktemp -d -t quendal-score.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The key and the answers, from one seeded awk: form A in order, the other
# forms with their own item order and option letters.
awk -v n="$students" -v k="$items" -v key="$work/key.csv" -v answers="$work/answers.csv" '
function shuffle(a, m,    i, j, t) {
    for (i = m; i > 1; i--) { j = int(rand() * i) + 1; t = a[i]; a[i] = a[j]; a[j] = t }
}
BEGIN {
    srand(1)
    letters = "abcde"
    printf "form,item,answer,record,form_a_item,letters\r\n" > key
    for (i = 1; i <= k; i++) { right[i] = int(rand() * 5); hard[i] = rand() * 4 - 2 }
    for (f = 0; f < 4; f++) {
        for (p = 1; p <= k; p++) order[p] = p
        if (f > 0) shuffle(order, k)
        for (p = 1; p <= k; p++) {
            i = order[p]; at[f, p] = i
            for (q = 1; q <= 5; q++) perm[q] = q
            if (f > 0) shuffle(perm, 5)
            shown = ""
            for (q = 1; q <= 5; q++) {
                shown = shown substr(letters, perm[q], 1)
                in_form[f, i, perm[q] - 1] = q - 1
                if (perm[q] - 1 == right[i]) answer = substr(letters, q, 1)
            }
            printf "%c,%d,%s,%d,%d,%s\r\n", 65 + f, p, answer, i, i, shown > key
        }
    }
    header = "id,form"
    for (p = 1; p <= k; p++) header = header "," p
    print header > answers
    for (s = 1; s <= n; s++) {
        f = int(rand() * 4); ability = rand() * 4 - 2
        row = "s" s "," sprintf("%c", 65 + f)
        for (p = 1; p <= k; p++) {
            i = at[f, p]
            u = rand()
            if (u < 0.03) { row = row ","; continue }
            c = (rand() < 1 / (1 + exp(hard[i] - ability))) ? right[i] : int(rand() * 5)
            row = row "," substr(letters, in_form[f, i, c] + 1, 1)
        }
        print row > answers
    }
}'

measure() {
    "$@" >/dev/null || true
    for _ in $(seq "$runs"); do
        /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null || true
        tail -n 1 "$work/time"
    done | sort -n | awk '{ t[NR] = $1; c[NR] = $2 + $3; if ($4 > m) m = $4 }
        END { printf "%.3f %.3f %.1f\n", t[int((NR + 1) / 2)], c[int((NR + 1) / 2)], m / 1024 }'
}
read -r wall cpu mb < <(measure "${one_core[@]}" "$quendal" --score="$work/answers.csv" \
    "$work/key.csv" "$work/results")
echo "$students students, $items items, 4 forms, $(stat -c %s "$work/answers.csv") bytes of answers, median of $runs runs"
echo "wall ${wall} s, CPU ${cpu} s, peak RSS ${mb} MB"

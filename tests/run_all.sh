#!/usr/bin/env bash
# Builds quendal twice (release, and AddressSanitizer + UBSan) and runs every
# test in both, then the threaded walk's and the CSV reader's tests in a ThreadSanitizer build. Tables written by other software are read from the folder in
# QUENDAL_PEER_TABLES when it is set; those tests are skipped otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in default asan; do
  echo "== $preset build"
  cmake --preset "$preset" -DBUILD_TESTING=ON >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
# The threaded walk's and the CSV reader's tests once more under ThreadSanitizer (in process, and
# the program itself run with workers).
echo "== tsan build"
cmake --preset tsan -DBUILD_TESTING=ON >/dev/null
cmake --build --preset tsan
ctest --preset tsan

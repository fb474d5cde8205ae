#!/usr/bin/env bash
# Builds quendal twice (release, and AddressSanitizer + UBSan) and runs every
# test in both. Tables written by other software are read from the folder in
# QUENDAL_PEER_TABLES when it is set; those tests are skipped otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in default asan; do
  echo "== $preset build"
  cmake --preset "$preset" -DBUILD_TESTING=ON >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

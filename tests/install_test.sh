#!/usr/bin/env bash
# The install, the packages and the .deb, as a user gets them: one release
# build installed into a temporary prefix and with DESTDIR, the README's
# library example built against it through find_package and pkg-config, a
# shared build's SONAME, and the .deb files (the same when packed again)
# checked by lintian, installed with dpkg, run, their manual page rendered,
# and removed again. The .deb steps need root (CI runs as root) and are
# skipped otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

# The README's library example, exactly as it stands there.
sed -n '/^```cpp$/,/^```$/p' README.md | sed '1d;$d' > "$work/example.cpp"
[ -s "$work/example.cpp" ] || fail "no cpp block in README.md"

# Runs a consumer program in a fresh directory holding the example table and
# checks what it left: copy.dbf with a record count of 1, items.dbf as it was.
check_consumer() {
    local program="$1" run="$work/run-$RANDOM"
    mkdir "$run"
    cp examples/items.dbf "$run/items.dbf"
    (cd "$run" && "$program") || fail "$program failed"
    [ -f "$run/copy.dbf" ] || fail "$program wrote no copy.dbf"
    # One record, and the record count in bytes 4-7.
    [ "$(od -An -tu4 -j4 -N4 "$run/copy.dbf" | tr -d ' ')" = 1 ] || fail "copy.dbf: count"
    cmp -s "$run/items.dbf" examples/items.dbf || fail "$program changed items.dbf"
}

# consumers PREFIX TAG: the example built through find_package and pkg-config.
consumers() {
    local prefix="$1" tag="$2"
    cmake -S tests/consumer -B "$work/cmake-$tag" -DCMAKE_PREFIX_PATH="$prefix" \
        -DQUENDAL_EXAMPLE_SOURCE="$work/example.cpp" >/dev/null
    cmake --build "$work/cmake-$tag" >/dev/null
    check_consumer "$work/cmake-$tag/consumer"
    local pc
    pc="$(dirname "$(find "$prefix" -name quendal.pc | head -1)")"
    [ -n "$pc" ] || fail "no quendal.pc under $prefix"
    # The rpath finds a shared library outside the system's folders.
    # shellcheck disable=SC2046
    # The header stays clean under the conversion warnings a user may have on.
    g++ -std=c++17 -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Werror "$work/example.cpp" -o "$work/pc-$tag" \
        $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs quendal) \
        -Wl,-rpath,"$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir quendal)"
    check_consumer "$work/pc-$tag"
}

# The installed program's version, and the example's exact output.
check_program() {
    local program="$1"
    "$program" --version | grep -qx "quendal $version" || fail "$program --version"
    "$program" examples/items.dbf "$work/out.txt" k >/dev/null || fail "$program failed"
    cmp "$work/out.txt" examples/items_key.txt || fail "$program: output differs"
}

echo "== release build for install and packages"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DQUENDAL_BUILD_TESTS=OFF -DQUENDAL_BUILD_TOOLS=OFF >/dev/null
cmake --build build-package -j8 >/dev/null
version="$(build-package/quendal --version | sed 's/^quendal //')"
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' build-package/CMakeCache.txt)"

echo "== install into a prefix"
prefix="$work/prefix"
cmake --install build-package --prefix "$prefix" >/dev/null
expected="bin/quendal
include/quendal/dbf_export.h
include/quendal/dbf_names.h
include/quendal/dbf_table.h
$libdir/cmake/quendal/quendalConfig.cmake
$libdir/cmake/quendal/quendalConfigVersion.cmake
$libdir/cmake/quendal/quendalTargets-release.cmake
$libdir/cmake/quendal/quendalTargets.cmake
$libdir/libquendal_table.a
$libdir/pkgconfig/quendal.pc
share/doc/quendal/LICENSE
share/doc/quendal/README.md
share/man/man1/quendal.1"
got="$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
[ "$got" = "$(LC_ALL=C sort <<<"$expected")" ] || { diff <(echo "$expected" | LC_ALL=C sort) <(echo "$got"); fail "installed files"; }
check_program "$prefix/bin/quendal"
grep -q "quendal $version" "$prefix/share/man/man1/quendal.1" || fail "manual page version"
consumers "$prefix" prefix

echo "== install with DESTDIR"
DESTDIR="$work/dest" cmake --install build-package >/dev/null
[ -x "$work/dest/usr/bin/quendal" ] && [ -f "$work/dest/usr/$libdir/libquendal_table.a" ] ||
    fail "DESTDIR install"

echo "== shared library"
cmake -S . -B build-shared -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQUENDAL_BUILD_TESTS=OFF -DQUENDAL_BUILD_TOOLS=OFF >/dev/null
cmake --build build-shared -j8 >/dev/null
cmake --install build-shared --prefix "$work/shared" >/dev/null
so="$(find "$work/shared" -name 'libquendal_table.so.*.*' | head -1)"
# The library's own ABI version (table/CMakeLists.txt), apart from the
# program's: 2 since the table became a handle.
readelf -d "$so" | grep -q "SONAME.*\[libquendal_table.so.2\]" || fail "SONAME of $so"
# It exports the calls its headers declare (and the DbfTable class), each of
# them, and nothing else: no dbf_detail, no helper of the module's own.
exported="$(nm -DC --defined-only "$so" | sed -E 's/^[0-9a-f]+ [A-Za-z] //; s/(\[abi:[a-z0-9]+\])?\(.*//; s/::.*//' |
    LC_ALL=C sort -u)"
declared="$({ grep -ohE 'QUENDAL_TABLE_API [^(]*[ *&]dbf_[a-z0-9_]+\(' "$work/shared/include/quendal/"*.h |
    grep -oE 'dbf_[a-z0-9_]+\($' | tr -d '('; echo DbfTable; } | LC_ALL=C sort -u)"
[ "$(wc -l <<<"$declared")" -gt 40 ] || fail "no calls found in the installed headers"
[ "$exported" = "$declared" ] || { diff <(echo "$declared") <(echo "$exported"); fail "exports of $so"; }
! nm -DC --defined-only "$so" | grep -q dbf_detail || fail "$so exports dbf_detail"
check_program "$work/shared/bin/quendal"
consumers "$work/shared" shared

echo "== embedded with add_subdirectory"
mkdir "$work/embed"
cat > "$work/embed/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(embedder LANGUAGES CXX)
add_subdirectory("$root" quendal)
add_executable(consumer "$work/example.cpp")
target_link_libraries(consumer PRIVATE quendal::table)
CMAKE
cmake -S "$work/embed" -B "$work/embed/build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DQUENDAL_SANITIZE=ON >/dev/null
cmake --build "$work/embed/build" -j8 >/dev/null
check_consumer "$work/embed/build/consumer"
targets="$(cmake --build "$work/embed/build" --target help)"
for t in e2e_test make_example_table make_bench_table fuzz_table_read_replay install; do
    ! grep -qw "$t" <<<"$targets" || fail "embedded build has target $t"
done
# quendal's warning and sanitizer compile flags stay on its own targets (a
# sanitized library passes on only the link flag its runtime needs).
! grep '"command"' "$work/embed/build/compile_commands.json" | grep 'example.cpp' |
    grep -qE 'fsanitize|Wpedantic' || fail "quendal's flags reach the embedding project"

if [ "$(id -u)" != 0 ]; then
    echo "== .deb steps skipped: they need root"
    exit 0
fi

echo "== Debian packages"
rm -f build-package/*.deb
(cd build-package && cpack -G DEB >/dev/null)
debs=(build-package/*.deb)
[ "${#debs[@]}" = 2 ] || fail "expected two .deb files, got ${debs[*]}"
# The changelog is dated by the last commit (or SOURCE_DATE_EPOCH), and so
# are the files in the packages: configured and packed again a second
# later, the .deb files are the same, byte for byte.
epoch="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
want="$(LC_ALL=C date -u -d "@$epoch" '+%a, %d %b %Y %H:%M:%S +0000')"
dpkg-deb --fsys-tarfile build-package/quendal_*.deb | tar -xOf - ./usr/share/doc/quendal/changelog.gz |
    zcat | grep -qF -- ">  $want" ||
    fail "the changelog is not dated $want"
mkdir "$work/first-debs"
cp "${debs[@]}" "$work/first-debs/"
sleep 1
cmake -S . -B build-package >/dev/null
rm -f build-package/*.deb
(cd build-package && cpack -G DEB >/dev/null)
for deb in "${debs[@]}"; do
    cmp -s "$deb" "$work/first-debs/$(basename "$deb")" || fail "$deb differs when packed again"
done
lintian --fail-on error --no-tag-display-limit "${debs[@]}"
for p in quendal libquendal-dev; do
    ! dpkg-query -W "$p" >/dev/null 2>&1 || fail "$p is installed already"
done
dpkg -i "${debs[@]}" >/dev/null
check_program /usr/bin/quendal
warnings="$(MANWIDTH=80 man --warnings quendal 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man quendal: $warnings"
warnings="$(zcat /usr/share/man/man1/quendal.1.gz | groff -man -ww -z 2>&1)"
[ -z "$warnings" ] || fail "groff: $warnings"
MANWIDTH=80 man quendal 2>/dev/null | grep -q "SYNOPSIS" || fail "man quendal renders nothing"
# Every option --help lists has its own entry under OPTIONS.
page="$(MANWIDTH=200 man quendal 2>/dev/null | sed -n '/^OPTIONS/,/^ITEM LAYOUT/p')"
for option in $(/usr/bin/quendal --help | grep -oE '^  --[a-z-]+' | tr -d ' '); do
    grep -qE "^ +$option(=[A-Z]+)?\$" <<<"$page" || fail "man quendal: no entry for $option"
done
consumers /usr deb
files="$(dpkg -L quendal libquendal-dev)"
dpkg -r quendal libquendal-dev >/dev/null
while IFS= read -r f; do
    [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is left after dpkg -r"
done <<<"$files"
echo "install test passed"

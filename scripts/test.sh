#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# a Release build, a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer,
# and the fuzz targets (clang) for a bounded time on their seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

build() {  # directory, cmake arguments...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

echo "== Release build and tests"
build build/release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, and tests"
build build/asan -DCMAKE_BUILD_TYPE=Debug -DRAD_SANITIZE=ON -DRAD_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"

if [[ -d fuzz/corpus ]]; then
    echo "== Fuzzing for ${fuzz_seconds} s per target"
    build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DRAD_FUZZ=ON -DRAD_TESTS=OFF -DRAD_BENCHMARKS=OFF
    for target in build/fuzz/bin/fuzz_*; do
        name=$(basename "$target")
        work=$(mktemp -d)
        cp -r "fuzz/corpus/${name#fuzz_}/." "$work/"
        "$target" -max_total_time="$fuzz_seconds" -max_len=4096 -print_final_stats=1 "$work" \
            2>&1 | tail -n 12
        rm -rf "$work"
    done
fi

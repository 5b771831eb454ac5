#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# a Release build, a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer,
# the fuzz targets (clang) for a bounded time on their seed corpus, and the Windows executable
# cross-built with MinGW-w64 and checked under Wine; then the Debian package and the Windows zip
# are built, and the package is installed, run and purged, on this machine and under a real
# systemd booted in a container.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

build() {  # directory, cmake arguments... [-- targets...]
    local dir=$1
    shift
    local args=() targets=()
    while (($#)) && [[ $1 != -- ]]; do args+=("$1"); shift; done
    (($#)) && shift && targets=(--target "$@")
    cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
    cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

passed=0
run_tests() {  # build directory [ctest arguments...]; adds its test count to the closing line
    local log dir=$1
    shift
    log=$(mktemp)
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
    passed=$((passed + $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")))
    rm -f "$log"
}

echo "== Release build and tests"
build build/release -DCMAKE_BUILD_TYPE=Release -DRAD_TESTS=ON -DRAD_BENCHMARKS=ON
run_tests build/release

echo "== RADIUS over TLS, radsecproxy as the NAS's proxy"
scripts/tls-peer-test.sh | tee /tmp/radius-tls-peer-test.log
passed=$((passed + $(sed -n 's/^TLS peer: \([0-9]*\) passed.*/\1/p' /tmp/radius-tls-peer-test.log)))

echo "== Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, and tests"
build build/asan -DCMAKE_BUILD_TYPE=Debug -DRAD_SANITIZE=ON -DRAD_BENCHMARKS=OFF
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
run_tests build/asan
unset ASAN_OPTIONS UBSAN_OPTIONS

# The threaded parts under the race detector: the log sinks, the transport and its lanes, the
# gateway (a section's connections and their starter, reconnection, timeouts and lost commits
# against a Firebird server), and the handlers with the whole server
# in the test process. The embedded Firebird engine is not
# instrumented and reports its own lock orders; tests/tsan.supp leaves those to it.
echo "== ThreadSanitizer build of the threaded parts, and their tests"
build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAD_TSAN=ON -DRAD_BENCHMARKS=OFF -- \
    logging_tests transport_tests handlers_tests database_tests reconnect_tests commit_child
TSAN_OPTIONS="halt_on_error=1 suppressions=$(pwd)/tests/tsan.supp" \
    run_tests build/tsan -R '^(logging_tests|transport_tests)$'
# With the engine called from two threads per lane (one starts the lane's next transaction), the
# detector's lock-order bookkeeping fails its own internal check inside the engine's mutexes:
# with the engine in the process, races are followed, lock orders are not.
TSAN_OPTIONS="halt_on_error=1 detect_deadlocks=0 suppressions=$(pwd)/tests/tsan.supp" \
    run_tests build/tsan -R '^(handlers_tests|database_tests|reconnect_tests)$'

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

echo "== Windows executable under Wine"
scripts/wine-test.sh | tee /tmp/radius-wine-test.log
passed=$((passed + $(sed -n 's/^wine: \([0-9]*\) passed.*/\1/p' /tmp/radius-wine-test.log)))

echo "== Packages: the Debian package checked, installed, run and purged; the Windows zip"
scripts/package-test.sh | tee /tmp/radius-package-test.log
passed=$((passed + $(sed -n 's/^package: \([0-9]*\) passed.*/\1/p' /tmp/radius-package-test.log)))

echo "== Under a real systemd: the package in a booted Debian 12 container"
scripts/systemd-test.sh | tee /tmp/radius-systemd-test.log
passed=$((passed + $(sed -n 's/^systemd: \([0-9]*\) passed.*/\1/p' /tmp/radius-systemd-test.log)))
# Where this machine cannot boot a container the test says so and counts itself skipped.
skipped=$(sed -n 's/^systemd: .*, \([0-9]*\) skipped$/\1/p' /tmp/radius-systemd-test.log)
skipped=${skipped:-0}

if ((skipped)); then
    echo "total: ${passed} passed, 0 failed, ${skipped} skipped"
else
    echo "total: ${passed} passed, 0 failed"
fi

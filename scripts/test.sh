#!/usr/bin/env bash
# Sets up the machine, then builds and runs the whole test suite three times: in a plain build, under
# AddressSanitizer and UndefinedBehaviorSanitizer (with every fuzz target run for a bounded time
# between the two), and in the Windows build under Wine, whose programs are then compared with the
# Linux ones (scripts/test-windows.sh). Build folders: build/plain, build/fuzz, build/sanitize,
# build/windows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

jobs=$(nproc)
run_suite() {
    local name=$1
    shift
    local dir="$root/build/$name"
    echo "=== $name build ==="
    # The test sources unoptimised, with line tables only: they compile twice as fast.
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DHARVESTOR_TEST_COMPILE_OPTIONS=-O0;-g1" \
        "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

run_suite plain

# Every fuzz target (clang, libFuzzer + ASan) for a bounded time on its seed corpus: the XML
# reader, printer description files, propset's JSON form and PPD files, 30 s each.
echo "=== fuzzing ==="
"$root/fuzz/build-and-run.sh" 30
# -O1 keeps the sanitized build quick to compile while still inlining enough to be realistic; line
# tables are all that the sanitizers' reports need.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite sanitize -DHARVESTOR_SANITIZE=ON -DHARVESTOR_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"

# The Windows build, its suite under Wine, and its programs against the Linux build's.
"$root/scripts/test-windows.sh"

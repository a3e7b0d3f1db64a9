#!/usr/bin/env bash
# Sets up the machine, checks the format of the C and C++ files, then builds and runs the whole test
# suite in four stages, cheapest first, and stops at the first that fails: the plain build; the same
# suite under AddressSanitizer and
# UndefinedBehaviorSanitizer; every fuzz target for a bounded time; the Windows build under Wine,
# whose programs are then compared with the Linux ones (scripts/test-windows.sh). Each stage's time
# is printed when it ends, and all of them at the end. Build folders: build/plain, build/sanitize,
# build/fuzz, build/windows.
#
# $HARVESTOR_JOBS: compile and test jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Every stage in the one locale that is on every Debian machine: without a UTF-8 locale Wine cannot
# make files whose names are outside ASCII, and tools' messages would differ from machine to machine.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export HARVESTOR_JOBS=${HARVESTOR_JOBS:-$(nproc)}
jobs=$HARVESTOR_JOBS

times=()
current=""
started=0
summary() {
    local status=$?
    [ ${#times[@]} -eq 0 ] || printf '  %s\n' "${times[@]}"
    if [ $status -ne 0 ] && [ -n "$current" ]; then
        echo "FAILED: stage $current, after $(($(date +%s) - started)) s"
    fi
}
trap summary EXIT
stage() {
    local name=$1
    shift
    current=$name
    started=$(date +%s)
    echo "=== stage: $name ==="
    "$@"
    times+=("$name: $(($(date +%s) - started)) s")
    echo "=== stage $name passed in $(($(date +%s) - started)) s ==="
    current=""
}

suite() {
    local name=$1
    shift
    local dir="$root/build/$name"
    # The test sources unoptimised, with line tables only: they compile twice as fast.
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DHARVESTOR_TEST_COMPILE_OPTIONS=-O0;-g1" \
        "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}
# -O1 keeps the sanitized build quick to compile while still inlining enough to be realistic; line
# tables are all that the sanitizers' reports need.
sanitized() {
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        suite sanitize -DHARVESTOR_SANITIZE=ON -DHARVESTOR_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"
}

stage packages "$root/scripts/install-deps.sh"
# Every C and C++ file as .clang-format says: seconds, so first.
stage format "$root/scripts/check-format.sh"
stage plain suite plain
stage sanitized sanitized
# Every fuzz target (clang, libFuzzer + ASan) for a bounded time on its seed corpus: the XML
# reader, printer description files, propset's JSON form and PPD files, 30 s each.
stage fuzz "$root/fuzz/build-and-run.sh" 30
# The Windows build, its suite under Wine, and its programs against the Linux build's.
stage windows "$root/scripts/test-windows.sh"
echo "All stages passed."

#!/usr/bin/env bash
# Builds the XML reader's fuzz target with clang++ (libFuzzer + AddressSanitizer) and runs it for the
# given number of seconds on the committed seed corpus. Exit status 0 when no crash, memory error,
# leak or broken round trip was found; otherwise libFuzzer's report and the input that caused it are
# left in the build folder.
#
#   fuzz/build-and-run.sh SECONDS
#
# Build folder: $FUZZ_BUILD_DIR, default build/fuzz under the repository; $FUZZ_JOBS compile jobs,
# default one per processor. Needs the Debian packages clang and libclang-rt-dev (libFuzzer and the
# sanitizer runtimes), cmake, ninja-build, libpugixml-dev and libsqlite3-dev.
set -euo pipefail

if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS" >&2
    exit 2
fi
seconds=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}"

# The committed seeds stay as they are: new inputs go to a working corpus in the build folder.
corpus="$build/corpus"
mkdir -p "$corpus"
cd "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    ./winxml_reader_fuzzer -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "$root/fuzz/seeds"

#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (libFuzzer + AddressSanitizer) and runs each for the given
# number of seconds on its committed seeds. Exit status 0 when no target found a crash, memory
# error, leak, hang or broken property; otherwise libFuzzer's report and the input that caused it
# are left in the build folder, and the other targets still run.
#
#   fuzz/build-and-run.sh SECONDS [TARGET...]
#
# Targets (all when none is named): reader (the XML reader, writers and filter), description
# (printer description files), propset-json (propset's JSON form), ppd (PPD files into the CUPS
# backend's driver model), ipp (CUPS-Get-Printers answers into the CUPS backend's queue list and
# defaults). Build folder: $FUZZ_BUILD_DIR, default build/fuzz under the repository;
# $FUZZ_JOBS compile jobs, default $HARVESTOR_JOBS or one per processor; $FUZZ_ARGS further libFuzzer
# options (such as -runs=N). Needs the Debian packages clang and libclang-rt-dev (libFuzzer and the
# sanitizer runtimes), llvm (llvm-symbolizer: the leak suppressions match function names), cmake,
# ninja-build, libpugixml-dev, libsqlite3-dev, nlohmann-json3-dev and libcups2-dev.
set -euo pipefail

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [reader|description|propset-json|ppd|ipp]..." >&2
    exit 2
fi
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(reader description propset-json ppd ipp)
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}

# Without a symbolizer the sanitizers' stacks carry addresses only, so no suppression in
# fuzz/lsan-suppressions.txt can match and a known leak of a library reads as a fault.
symbolizer=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}
if [ -z "$symbolizer" ] || [ ! -x "$symbolizer" ]; then
    echo "llvm-symbolizer not found (Debian package llvm; scripts/install-deps.sh installs it):" \
        "without it the leak suppressions cannot match." >&2
    exit 2
fi

# A folder configured by the former stand-alone fuzz project is configured afresh.
if grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root/fuzz" "$build/CMakeCache.txt" 2>/dev/null; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
# The project itself with HARVESTOR_FUZZ: its libraries instrumented, the fuzz targets linked to them.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None \
    -DHARVESTOR_FUZZ=ON >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-${HARVESTOR_JOBS:-$(nproc)}}" \
    --target winxml_reader_fuzzer description_file_fuzzer ppd_fuzzer ipp_fuzzer propset_json_fuzzer

# Each target: its program, its longest input, and its seed folders (the committed seeds stay as
# they are: new inputs go to a working corpus in the build folder).
run() {
    local name=$1 program=$2 max_len=$3
    shift 3
    echo "=== fuzzing: $name, $seconds s ==="
    local corpus="$build/corpus-$name"
    mkdir -p "$corpus"
    (cd "$build/fuzz" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ASAN_SYMBOLIZER_PATH="$symbolizer" \
        LSAN_OPTIONS=suppressions="$root/fuzz/lsan-suppressions.txt":print_suppressions=0 \
        "./$program" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 ${FUZZ_ARGS:-} "$corpus" "$@")
}

failed=()
for target in "${targets[@]}"; do
    case $target in
    reader) run reader winxml_reader_fuzzer 16384 "$root/fuzz/seeds/reader" || failed+=("$target") ;;
    description)
        run description description_file_fuzzer 65536 "$root/fuzz/seeds/description" "$root/examples" ||
            failed+=("$target")
        ;;
    propset-json) run propset-json propset_json_fuzzer 16384 "$root/fuzz/seeds/propset-json" || failed+=("$target") ;;
    ppd) run ppd ppd_fuzzer 65536 "$root/fuzz/seeds/ppd" || failed+=("$target") ;;
    ipp) run ipp ipp_fuzzer 65536 "$root/fuzz/seeds/ipp" || failed+=("$target") ;;
    *)
        echo "unknown fuzz target: $target" >&2
        failed+=("$target")
        ;;
    esac
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi

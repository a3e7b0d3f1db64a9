#!/usr/bin/env bash
# Builds the Windows build (scripts/build-windows.sh) and runs its whole test suite under Wine through
# CTest, then compares the Windows programs with the Linux build's on the same input
# (tests/acceptance/compare_windows_linux.py; the Linux harvestor and propset are built into
# build/plain first if needed).
#
# Every run gets a fresh Wine prefix (build/windows/wine-prefix): Wine keeps state there (the
# registry above all). One Wine server stays up for the whole run, so that each program does not
# start its own, and a first program makes the prefix before CTest starts: otherwise the helper
# processes of the prefix's creation would hold CTest's output pipe and every test would wait on them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows"
jobs=$(nproc)

"$root/scripts/build-windows.sh"

export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
rm -rf "$WINEPREFIX"

stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
wineserver -p >/dev/null 2>&1

echo "=== Wine prefix ==="
start=$(date +%s)
"$root/scripts/windows/wine-run.sh" "$build/tools/propset/propset.exe" --help >/dev/null
echo "made in $(($(date +%s) - start)) s"

echo "=== Windows suite under Wine ==="
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

echo "=== Windows and Linux programs on the same input ==="
if [ ! -x "$root/build/plain/tools/harvestor/harvestor" ] || [ ! -x "$root/build/plain/tools/propset/propset" ]; then
    cmake -S "$root" -B "$root/build/plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$root/build/plain" -j "$jobs" --target harvestor propset
fi
python3 "$root/tests/acceptance/compare_windows_linux.py" --source "$root" --linux "$root/build/plain" \
    --windows "$build" --runner "$root/scripts/windows/wine-run.sh" --work "$build/acceptance"

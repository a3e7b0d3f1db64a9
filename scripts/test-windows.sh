#!/usr/bin/env bash
# The Windows stage of the tests: builds the Windows build (scripts/build-windows.sh, into
# build/windows), runs its whole test suite under Wine through CTest (the build names
# scripts/windows/wine-run.sh as CMAKE_CROSSCOMPILING_EMULATOR), then compares the Windows programs
# with the Linux build's on the same input (tests/acceptance/compare_windows_linux.py; the Linux
# programs are built into build/plain first if needed) and runs the Linux build's tests of the
# Windows build against real printers and of its release archive (tests/windows_wine), which skip
# themselves when there is no Windows build yet.
#
# Every run gets a fresh Wine prefix (build/windows/wine-prefix): Wine keeps state there (the
# registry above all). One Wine server stays up for the whole run, so that each program does not
# start its own, and a first program makes the prefix before CTest starts: otherwise the helper
# processes of the prefix's creation would hold CTest's output pipe and every test would wait on them.
# (scripts/windows/wine-run.sh also keeps whatever a test leaves running off CTest's pipe.)
#
# $HARVESTOR_JOBS: compile and test jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Wine makes files whose names are outside ASCII only in a UTF-8 locale; C.UTF-8 is on every machine.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
build="$root/build/windows"
jobs=${HARVESTOR_JOBS:-$(nproc)}
seconds() { date +%s; }

stage_start=$(seconds)
"$root/scripts/build-windows.sh"
built=$(seconds)

export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
# Programs that Wine ended before they started, and that scripts/windows/wine-run.sh started again.
export WINE_RUN_LOG="$build/wine-run-restarts.log"
rm -f "$WINE_RUN_LOG"
# A server is stopped only once it has gone, so that the run's own server (below) is the one its
# programs use: not one started on demand, which ends 3 s after its last program and can race the
# next one to start.
stop_wine() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}
trap stop_wine EXIT
stop_wine # a server left from an earlier run of this prefix
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# The run's one server, kept up for the whole run and watched: if it ends early, the run says so
# instead of failing tests one by one.
wineserver -f -p >/dev/null 2>&1 &
server=$!
# Ready once its socket is there (in its working folder); a program started before would start a
# server of its own.
for _ in $(seq 300); do
    [ -S "/proc/$server/cwd/socket" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
server_up() {
    kill -0 "$server" 2>/dev/null && return
    echo "The Wine server of this run (pid $server) ended early." >&2
    exit 1
}

echo "=== Wine prefix ==="
start=$(seconds)
"$root/scripts/windows/wine-run.sh" "$build/tools/propset/propset.exe" --help >/dev/null 2>&1
echo "made in $(($(seconds) - start)) s"
server_up

echo "=== Windows suite under Wine ==="
start=$(seconds)
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
suite=$(($(seconds) - start))
server_up

echo "=== Windows and Linux programs on the same input ==="
start=$(seconds)
if [ ! -x "$root/build/plain/tools/harvestor/harvestor" ] || [ ! -x "$root/build/plain/tools/propset/propset" ]; then
    cmake -S "$root" -B "$root/build/plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$root/build/plain" -j "$jobs" --target harvestor propset
fi
python3 "$root/tests/acceptance/compare_windows_linux.py" --source "$root" --linux "$root/build/plain" \
    --windows "$build" --runner "$root/scripts/windows/wine-run.sh" --work "$build/acceptance"
acceptance=$(($(seconds) - start))
stop_wine
rm -rf "$WINEPREFIX" # ~0.7 GB, made afresh by the next run

# They make Wine prefixes of their own.
echo "=== The Windows build on real printers and as a release archive ==="
start=$(seconds)
if [ -f "$root/build/plain/CTestTestfile.cmake" ]; then
    ctest --test-dir "$root/build/plain" --output-on-failure -R '^windows_' --timeout 900
fi
printers=$(($(seconds) - start))

if [ -s "$WINE_RUN_LOG" ]; then
    echo "Wine ended $(wc -l <"$WINE_RUN_LOG") programs before they started; each was started again" \
        "(listed in $WINE_RUN_LOG)."
fi
echo "Windows stage: build $((built - stage_start)) s, suite under Wine ${suite} s," \
    "comparison ${acceptance} s, printers and archive ${printers} s"

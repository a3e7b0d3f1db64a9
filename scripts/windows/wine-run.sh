#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix (build/windows/wine-prefix unless
# WINEPREFIX names one), quietly: no debug channels, no Mono or Gecko installers, no menu entries.
# CTest uses it as the emulator of the Windows build.
#
# When standard output or error is not a terminal (CTest, a test script reading a pipe), the
# program writes them into files that are copied out once it has ended, and its exit code is
# returned. Whatever the program leaves running (a child it started, a helper that Wine starts on
# first use, such as its desktop or services) inherits those files instead of the caller's pipe:
# otherwise the reader would see the pipe's end only when the last of those ends, and a test of a
# few milliseconds would be reported at minutes, or at CTest's timeout.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/windows/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}
export WINEARCH=win64
if [ -t 1 ] && [ -t 2 ]; then
    exec wine "$@"
fi

output=$(mktemp -d "${TMPDIR:-/tmp}/wine-run-XXXXXX")
trap 'rm -rf "$output"' EXIT
# Now and then (3 starts in about 17000, 24 at a time) Wine ends a program with exit code 1 before
# it has loaded a single DLL, without a word. Every program run here writes something before it can
# fail (a test program its header, the tools a message), so a silent failure is taken for such a
# start and the program is started again, at most twice; each time is noted in $WINE_RUN_LOG when
# set.
for attempt in 1 2 3; do
    status=0
    wine "$@" >"$output/out" 2>"$output/err" || status=$?
    if [ $status -eq 0 ] || [ -s "$output/out" ] || [ -s "$output/err" ] || [ $attempt -eq 3 ]; then
        break
    fi
    [ -z "${WINE_RUN_LOG:-}" ] ||
        echo "$(date -u +%FT%TZ) exit $status, no output, started again: $*" >>"$WINE_RUN_LOG"
done
cat "$output/out"
cat "$output/err" >&2
exit $status

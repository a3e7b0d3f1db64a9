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
status=0
wine "$@" >"$output/out" 2>"$output/err" || status=$?
cat "$output/out"
cat "$output/err" >&2
# A program that fails without a word most likely never started: the exit code is all there is to go on.
if [ $status -ne 0 ] && [ ! -s "$output/out" ] && [ ! -s "$output/err" ]; then
    echo "wine-run.sh: $1 ended with exit code $status and wrote nothing (did Wine start it?)" >&2
fi
exit $status

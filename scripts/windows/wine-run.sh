#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix (build/windows/wine-prefix unless
# WINEPREFIX names one), quietly: no debug channels, no Mono or Gecko installers, no menu entries.
# CTest uses it as the emulator of the Windows build.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/windows/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}
export WINEARCH=win64
exec wine "$@"

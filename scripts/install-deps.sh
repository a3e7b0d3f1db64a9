#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Harvestor needs (and with
# --windows, what its Windows build needs too).
# Safe to run again: packages already present are left as they are. When another package manager
# holds apt's or dpkg's lock (unattended-upgrades, a second install), it waits for the lock, up to
# $HARVESTOR_APT_LOCK_WAIT seconds (default 900), then fails saying so.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config python3
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libpugixml-dev nlohmann-json3-dev libsqlite3-dev zlib1g-dev libminizip-dev libssl-dev
    libcups2-dev cups-daemon cups-client cups-ppdc cups-ipp-utils openprinting-ppds
    # CUPS's filters: without them a private server's queues refuse PDF jobs (the replica tests).
    cups-filters
    # clang with libFuzzer and the sanitizer runtimes; llvm for llvm-symbolizer, without which the
    # sanitizers print stacks without function names and their suppressions match nothing.
    clang libclang-rt-dev llvm
    # The format check of the test command (scripts/check-format.sh).
    clang-format
    libxml2-utils
    # The JSON of propset export and diff read back with jq (tests/report/export_test.py).
    jq
    # The Debian package and its test (scripts/package.sh, tests/package), the report in a browser.
    dpkg-dev lintian man-db chromium
)
# With --windows: the MinGW-w64 cross toolchain, Wine to run its programs, what fetching and
# unpacking Debian source packages needs (scripts/build-windows.sh), and zip and unzip for the
# release archive (scripts/package-windows.sh).
if [ "${1:-}" = "--windows" ]; then
    packages+=(
        g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
        wine wine64 dpkg-dev zip unzip
    )
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# apt-get waits for dpkg's lock by itself (DPkg::Lock::Timeout), but not for the lock of its package
# lists (apt-get update) or of its download cache: those it reports at once, and the whole command
# is tried again until the limit.
lock_wait=${HARVESTOR_APT_LOCK_WAIT:-900}
deadline=$(($(date +%s) + lock_wait))
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
apt_get() {
    local status left
    while true; do
        left=$((deadline - $(date +%s)))
        [ $left -gt 0 ] || left=0
        status=0
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>"$errors" ||
            status=$?
        if [ $status -ne 0 ] && grep -Eq 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' "$errors"; then
            if [ "$(date +%s)" -lt "$deadline" ]; then
                [ -n "${waiting:-}" ] || echo "Another package manager holds the lock; waiting up to $lock_wait s."
                waiting=1
                sleep 5
                continue
            fi
            cat "$errors" >&2
            echo "The package manager's lock was still held after $lock_wait s (HARVESTOR_APT_LOCK_WAIT)." >&2
            return $status
        fi
        cat "$errors" >&2
        return $status
    done
}

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

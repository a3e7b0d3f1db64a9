#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Harvestor needs (and with
# --windows, what its Windows build needs too).
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config python3
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libpugixml-dev nlohmann-json3-dev libsqlite3-dev zlib1g-dev libminizip-dev libssl-dev
    libcups2-dev cups-daemon cups-client cups-ppdc cups-ipp-utils openprinting-ppds
    clang libclang-rt-dev
    libxml2-utils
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
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Makes the Windows release: build/package/harvestor-VERSION-windows-x64.zip holding the folder
# harvestor-VERSION-windows-x64 with harvestor.exe, propset.exe, hlog.exe (static, stripped of
# debug information), README.txt (how to run them, with Windows line ends) and examples/ (the
# printer description files of the source tree, for trials with HARVESTOR_FIXTURE). VERSION is the
# version of the top CMakeLists.txt's project().
#
#   scripts/package-windows.sh                       installs what is needed, builds, packs
#   scripts/package-windows.sh --no-build [--windows-build DIR] [--out DIR]
#                                                    packs the programs DIR already holds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows"
out="$root/build/package"
make=1
while [ $# -gt 0 ]; do
    case $1 in
    --no-build) make=0 ;;
    --windows-build) build=$2; shift ;;
    --out) out=$2; shift ;;
    *) echo "usage: $0 [--no-build] [--windows-build DIR] [--out DIR]" >&2; exit 2 ;;
    esac
    shift
done

version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "No project() version in $root/CMakeLists.txt" >&2; exit 1; }

if [ $make = 1 ]; then
    "$root/scripts/install-deps.sh" --windows
    [ -f "$build/CMakeCache.txt" ] || "$root/scripts/build-windows.sh"
    cmake --build "$build" --target harvestor propset hlog
fi
for tool in zip x86_64-w64-mingw32-strip; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps.sh --windows)" >&2; exit 1; }
done

name="harvestor-$version-windows-x64"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
for program in harvestor propset hlog; do
    exe="$build/tools/$program/$program.exe"
    [ -f "$exe" ] || { echo "$exe is missing (scripts/build-windows.sh builds it)" >&2; exit 1; }
    x86_64-w64-mingw32-strip --strip-debug -o "$stage/$name/$program.exe" "$exe"
done
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/$name/README.txt"
# The printer description files that README.txt's trial of HARVESTOR_FIXTURE names.
mkdir "$stage/$name/examples"
cp "$root"/examples/*.json "$stage/$name/examples/"
# The same content gives the same archive: fixed times, no extra attributes.
touch -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)" "$stage/$name" "$stage/$name"/* \
    "$stage/$name/examples"/*
mkdir -p "$out"
rm -f "$out/$name.zip"
(cd "$stage" && zip -q -X -r "$out/$name.zip" "$name")
echo "$out/$name.zip"

#!/usr/bin/env bash
# Builds the Debian package build/package/harvestor_VERSION_ARCH.deb with CPack: a Release build
# in build/package-build with Debian's own compiler and linker flags (hardening included), its
# Depends computed from the programs by dpkg-shlibdeps, then checked with lintian (an error fails
# the script). Install it with: apt install ./build/package/harvestor_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build/package-build"
out="$root/build/package"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARVESTOR_BENCHMARKS=OFF "${launcher[@]}" \
    "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
# Only what the package holds; the tests are built and run by scripts/test.sh.
cmake --build "$build" -j "$(nproc)" --target harvestor propset hlog manual_pages package_changelog

rm -rf "$out"
(cd "$build" && cpack -B "$out")
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/harvestor_*.deb)
echo
dpkg-deb --field "$deb"
echo
echo "lintian:"
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v '^running with root privileges' || true
# lintian's own exit status, without the filter above.
lintian --fail-on error "$deb" >/dev/null 2>&1
echo
echo "Package: $deb"

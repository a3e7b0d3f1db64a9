#!/usr/bin/env bash
# Builds Harvestor for 64-bit Windows with Debian's MinGW-w64 into build/windows:
# build/windows/tools/harvestor/harvestor.exe, tools/propset/propset.exe, tools/hlog/hlog.exe (static,
# nothing needed beside them) and the test programs, which run under Wine (scripts/test-windows.sh).
#
# Libraries Debian ships no MinGW build of are built first, once per machine and recipe, into a
# cache kept between runs and checkouts ($HARVESTOR_WINDOWS_DEPS_CACHE, default
# ~/.cache/harvestor/windows-deps): GoogleTest from the googletest package's sources, pugixml and
# zlib's contrib/minizip from their Debian source packages (fetched with apt-get source through the
# deb-src twins of this machine's own Debian sources, in a private apt state: the machine's apt
# configuration is not changed), and nlohmann-json, header-only, with only its own folder on the
# include path. Each recipe (this script, cmake/windows, the toolchain file) has its own folder
# there, so checkouts with different recipes do not rebuild each other's; folders unused for 30 days
# are removed.
#
# $HARVESTOR_JOBS: compile jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${HARVESTOR_WINDOWS_DEPS_CACHE:-}" ]; then
    cache=$HARVESTOR_WINDOWS_DEPS_CACHE
elif [ -n "${HOME:-}" ]; then
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/harvestor/windows-deps
else
    cache="$root/build/windows-deps"
fi
deps="$cache" # downloaded sources and their apt state, shared by every recipe
build="$root/build/windows"
jobs=${HARVESTOR_JOBS:-$(nproc)}

"$root/scripts/install-deps.sh" --windows

toolchain="$root/cmake/toolchains/mingw-w64-x86_64.cmake"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Runs apt-get or apt-cache ($1) with a sources list of deb-src lines made from this machine's Debian sources
# (the suites of its own release), with lists and cache under $deps/apt.
private_apt() {
    local tool=$1 state="$deps/apt"
    shift
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    if [ ! -s "$state/sources.list" ]; then
        python3 "$root/scripts/windows/deb-src-lines.py" >"$state/sources.list.new"
        [ -s "$state/sources.list.new" ] || { echo "No Debian sources found in /etc/apt to fetch source packages from." >&2; exit 1; }
        mv "$state/sources.list.new" "$state/sources.list"
    fi
    "$tool" -q -o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts=/dev/null \
        -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o APT::Sandbox::User=root "$@"
}

# Unpacks source package $1 into $deps/src and prints its folder. The newest version that the
# mirror still serves is taken: security updates sometimes list sources the mirror no longer has.
fetch_source() {
    local package=$1 dir
    mkdir -p "$deps/src"
    dir=$(find "$deps/src" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -n 1)
    if [ -n "$dir" ]; then
        echo "$dir"
        return
    fi
    [ -d "$deps/apt/lists" ] && [ -n "$(ls "$deps/apt/lists" 2>/dev/null | grep -v partial)" ] ||
        private_apt apt-get update >&2
    local version
    for version in "" $(private_apt apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -r -V -u); do
        local wanted=$package
        [ -z "$version" ] || wanted="$package=$version"
        if (cd "$deps/src" && private_apt apt-get source "$wanted" >&2); then
            dir=$(find "$deps/src" -maxdepth 1 -type d -name "$package-[0-9]*" | sort | tail -n 1)
            [ -n "$dir" ] && { echo "$dir"; return; }
        fi
    done
    echo "Could not fetch the source package $package." >&2
    exit 1
}

dep_build() { # name source-dir cmake-args...
    local name=$1 source=$2
    shift 2
    cmake -S "$source" -B "$dep_builds/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" "$@" >/dev/null
    cmake --build "$dep_builds/$name" -j "$jobs" >/dev/null
    cmake --install "$dep_builds/$name" >/dev/null
}

# The libraries are built again whenever the recipe for them (this script, cmake/windows) changes.
# One run at a time builds or checks them: others on the machine wait on the cache's lock.
recipe=$(cat "$0" "$root"/cmake/windows/*/CMakeLists.txt "$root/cmake/toolchains/mingw-w64-x86_64.cmake" | sha256sum | cut -c1-16)
mkdir -p "$cache"
exec {lock}>"$cache/lock"
flock "$lock"
prefix="$cache/$recipe/prefix"
dep_builds="$cache/$recipe/build"
stamp="$prefix/.complete"
if [ "$(cat "$stamp" 2>/dev/null)" != "$recipe" ]; then
    echo "=== Windows libraries into $prefix ==="
    rm -rf "$prefix" "$dep_builds"
    pugixml=$(fetch_source pugixml)
    zlib=$(fetch_source zlib)
    dep_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
    dep_build pugixml "$pugixml" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF
    dep_build minizip "$root/cmake/windows/minizip" -DMINIZIP_SOURCE_DIR="$zlib/contrib/minizip"
    # nlohmann-json is header-only: its folder alone, and a package file that names it.
    mkdir -p "$prefix/include" "$prefix/share/cmake/nlohmann_json"
    ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
    version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-.*//')
    cat >"$prefix/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<CONFIG
if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$prefix/include")
endif()
CONFIG
    cat >"$prefix/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake" <<CONFIG
set(PACKAGE_VERSION "$version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
    set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
    if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
        set(PACKAGE_VERSION_EXACT TRUE)
    endif()
endif()
CONFIG
    echo "$recipe" >"$stamp"
    rm -rf "$dep_builds"
else
    echo "=== Windows libraries: kept from an earlier run, in $prefix ==="
fi
touch "$cache/$recipe"
find "$cache" -mindepth 1 -maxdepth 1 -type d -regextype posix-extended -regex '.*/[0-9a-f]{16}' \
    ! -name "$recipe" -mtime +30 -exec rm -rf {} +
flock -u "$lock"

echo "=== Windows build into $build ==="
# The test sources unoptimised, with line tables only: they compile twice as fast, and the programs
# and libraries keep their optimisation.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DHARVESTOR_TEST_COMPILE_OPTIONS=-O0;-g1" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DHARVESTOR_WINDOWS_DEPS="$prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine-run.sh" "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

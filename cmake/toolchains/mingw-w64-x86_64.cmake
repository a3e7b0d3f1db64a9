# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model, for std::thread and
# std::mutex). Libraries Debian ships no MinGW build of are built by scripts/build-windows.sh into
# HARVESTOR_WINDOWS_DEPS, which is searched like the toolchain's own root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT HARVESTOR_WINDOWS_DEPS AND DEFINED ENV{HARVESTOR_WINDOWS_DEPS})
    set(HARVESTOR_WINDOWS_DEPS $ENV{HARVESTOR_WINDOWS_DEPS})
endif()
# Try-compiles run in their own projects and need the variable passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HARVESTOR_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${HARVESTOR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see only the libraries built for Windows, never the machine's own.
if(HARVESTOR_WINDOWS_DEPS)
    set(ENV{PKG_CONFIG_LIBDIR} "${HARVESTOR_WINDOWS_DEPS}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Programs that run from any folder with nothing beside them: the C and C++ runtimes and the
# thread library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

// What the system says about itself: its version, its processor, and its environment variables.
#pragma once

#include "platform/Types.h"

namespace platform {

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize; // set by the caller to sizeof(OSVERSIONINFOW)
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char16_t szCSDVersion[128];
};

// The version of the interface this platform provides: 10.0, platform id 2. (It stands for the
// system interface, not for the Linux kernel, whose own numbers would mislead callers that test
// for particular versions.) ERROR_INVALID_PARAMETER when the size field is wrong.
BOOL GetVersionExW(OSVERSIONINFOW* info);

enum : WORD {
    PROCESSOR_ARCHITECTURE_INTEL = 0,
    PROCESSOR_ARCHITECTURE_ARM = 5,
    PROCESSOR_ARCHITECTURE_AMD64 = 9,
    PROCESSOR_ARCHITECTURE_ARM64 = 12,
    PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF,
};

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    DWORD dwPageSize;
    DWORD dwNumberOfProcessors;
};

// The machine's own processor (what uname reports), whatever this program was built for.
void GetNativeSystemInfo(SYSTEM_INFO* info);

// Replaces every %NAME% in `source` by the value of the environment variable NAME (names compare
// without regard to case; an exact match wins). A name that is not set stays as written, with its
// '%' signs. Two names that Linux does not set have defaults here:
//   AllUsersProfile  /var/lib/harvestor            (the folder for data of all users)
//   WinDir           /var/lib/harvestor/windows    (the system folder)
// Returns the length of the result with its terminator; when that exceeds `size` units nothing is
// written. 0 with a last error on failure.
DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size);

} // namespace platform

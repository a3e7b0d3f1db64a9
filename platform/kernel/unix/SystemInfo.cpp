#include "platform/kernel/SystemInfo.h"

#include "platform/system/LastError.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Utf.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// POSIX leaves this declaration to the program. getenv matches exact names only, so the lookup
// that ignores case has to walk the list itself.
extern char** environ;

namespace platform {
namespace {

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return EqualIgnoringAsciiCase(a, b);
}

struct DefaultVariable {
    const char* name;
    const char* value;
};

// Consulted after the environment, so a variable that is really set overrides its entry here.
constexpr DefaultVariable kDefaults[] = {
    {"AllUsersProfile", "/var/lib/harvestor"},
    {"WinDir", "/var/lib/harvestor/windows"},
};

// An exact match wins over one that differs in case: with only PATH set, "Path" still finds it. A
// variable set to nothing yields an empty string, not nullopt, so its reference expands to nothing
// instead of staying in the text.
std::optional<std::string> VariableValue(const std::string& name) {
    if (const char* exact = std::getenv(name.c_str()))
        return std::string(exact);
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos && SameIgnoringAsciiCase(text.substr(0, equals), name))
            return std::string(text.substr(equals + 1));
    }
    for (const DefaultVariable& variable : kDefaults)
        if (SameIgnoringAsciiCase(variable.name, name))
            return std::string(variable.value);
    return std::nullopt;
}

} // namespace

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 0;
    info->dwPlatformId = 2;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

void GetNativeSystemInfo(SYSTEM_INFO* info) {
    if (!info)
        return;
    utsname names{};
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    if (::uname(&names) == 0) {
        const std::string_view machine(names.machine);
        // "arm64" has to be tested before the "arm" prefix, which it also matches. The last test
        // takes i386 to i686: four characters, 'i' first and "86" from index 2.
        if (machine == "x86_64")
            info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
        else if (machine == "aarch64" || machine == "arm64")
            info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
        else if (machine.starts_with("arm"))
            info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
        else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
            info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell, hence the fallbacks.
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
}

// Returns the units needed with the terminator, whether or not they fit. A result larger than
// `size` leaves the destination untouched, so a call with size 0 measures.
DWORD ExpandEnvironmentStringsW(const char16_t* source, char16_t* destination, DWORD size) {
    if (!source || (size > 0 && !destination)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string_view text(source);
    std::u16string result;
    std::size_t pos = 0;
    // With HOME=/root, "100%%HOME%" first finds the pair at 3 and 4 with an empty name, keeps
    // "100%" and resumes at 4; the pair at 4 and 9 then gives "/root". The result is "100%/root",
    // and 10 is returned.
    while (pos < text.size()) {
        const std::size_t open = text.find(u'%', pos);
        const std::size_t close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
        if (close == std::u16string_view::npos) {
            result.append(text.substr(pos));
            break;
        }
        result.append(text.substr(pos, open - pos));
        const std::u16string_view name = text.substr(open + 1, close - open - 1);
        std::optional<std::string> value;
        if (!name.empty())
            value = VariableValue(Utf16ToUtf8(name));
        if (value) {
            result.append(Utf8ToUtf16(*value));
            // The scan resumes after the closing '%', so percent signs inside an inserted value
            // are not expanded again.
            pos = close + 1;
        } else {
            // Not a variable: keep the first '%' and look again from the second one.
            result.append(text.substr(open, close - open));
            pos = close;
        }
    }
    const auto needed = static_cast<DWORD>(result.size() + 1);
    if (needed <= size) {
        std::copy(result.begin(), result.end(), destination);
        destination[result.size()] = 0;
    }
    return needed;
}

} // namespace platform

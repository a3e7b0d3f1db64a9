// Paths written with '/' in a test, in the form of the system's own (the separator it writes).
#pragma once

#include "platform/files/Path.h"

#include <string>

namespace testsupport {

inline std::u16string NativeSeparators(std::u16string path) {
    for (char16_t& unit : path)
        if (unit == u'/')
            unit = platform::PathSeparator();
    return path;
}

} // namespace testsupport

/*
 * Path rules for a system where '/' is the sole separator and the whole root, and where names keep
 * their case as keys.
 */
#include "platform/files/Path.h"

namespace platform {

bool IsPathSeparator(char16_t unit) {
    return unit == u'/';
}

char16_t PathSeparator() {
    return u'/';
}

std::size_t PathRootLength(std::u16string_view path) {
    return !path.empty() && path.front() == u'/' ? 1 : 0;
}

bool IsAbsolutePath(std::u16string_view path) {
    return PathRootLength(path) > 0;
}

std::u16string FileNameKey(std::u16string_view name) {
    return std::u16string(name);
}

} // namespace platform

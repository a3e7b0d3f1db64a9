#include "platform/files/Path.h"

namespace platform {

bool IsPathSeparator(char16_t unit) {
    return unit == u'\\' || unit == u'/';
}

char16_t PathSeparator() {
    return u'\\';
}

namespace {

bool IsDriveLetter(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

} // namespace

std::size_t PathRootLength(std::u16string_view path) {
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':')
        return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        // \\server\share\ (or \\?\C:\ and the like): the root takes the next two names.
        std::size_t end = FindPathSeparator(path, 2);
        if (end == std::u16string_view::npos)
            return path.size();
        end = FindPathSeparator(path, end + 1);
        return end == std::u16string_view::npos ? path.size() : end + 1;
    }
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

bool IsAbsolutePath(std::u16string_view path) {
    // "C:name" is relative to drive C's current folder and "\name" to the current drive's root;
    // only "C:\..." and "\\server\..." name their place on their own.
    const std::size_t root = PathRootLength(path);
    return (root == 3 && path[1] == u':') || (root > 2 && IsPathSeparator(path[1]));
}

std::u16string FileNameKey(std::u16string_view name) {
    std::u16string key(name);
    for (char16_t& unit : key)
        if (unit >= u'a' && unit <= u'z')
            unit = static_cast<char16_t>(unit - u'a' + u'A');
    return key;
}

} // namespace platform

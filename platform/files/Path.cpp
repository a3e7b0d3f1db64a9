/*
 * Searches a path for separators from either end, leaving it to IsPathSeparator which units count.
 */
#include "platform/files/Path.h"

namespace platform {

std::size_t FindLastPathSeparator(std::u16string_view path) {
    // The counter stays one above the tested index, so the unsigned value stops at 0 without
    // wrapping.
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsPathSeparator(path[i - 1]))
            return i - 1;
    return std::u16string_view::npos;
}

std::size_t FindPathSeparator(std::u16string_view path, std::size_t from) {
    // A start beyond the end finds nothing.
    for (std::size_t i = from; i < path.size(); ++i)
        if (IsPathSeparator(path[i]))
            return i;
    return std::u16string_view::npos;
}

} // namespace platform

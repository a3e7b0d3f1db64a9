// Cutting UTF-16 text to a fixed number of units without splitting a surrogate pair.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace platform {

// How many units of `text` fit in `maxUnits`: all of them when they fit, else `maxUnits`, one fewer
// when the cut would separate a surrogate pair.
inline std::size_t CutLength(std::u16string_view text, std::size_t maxUnits) {
    if (text.size() <= maxUnits)
        return text.size();
    std::size_t length = maxUnits;
    if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
        --length;
    return length;
}

// Copies `text` into `out` of `capacity` units, cut to fit with room for a terminator, and fills the
// rest of `out` with zeros.
inline void CopyTerminated(std::u16string_view text, char16_t* out, std::size_t capacity) {
    if (capacity == 0)
        return;
    const std::size_t length = CutLength(text, capacity - 1);
    std::copy_n(text.data(), length, out);
    std::fill(out + length, out + capacity, u'\0');
}

} // namespace platform

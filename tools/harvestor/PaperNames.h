// Names and sizes of the predefined paper ids 1 to 118.
#pragma once

#include <cstdint>
#include <string>

struct StandardPaperSize {
    std::int32_t width; // tenths of a millimetre
    std::int32_t height;
};

// The GPD standard name of paper `id` (LETTER, A4, ENV_10 ...). False, with `name` untouched, for
// ids outside 1 to 118.
bool GetStandardPaperName(std::uint32_t id, std::u16string& name);

// The built-in size of paper `id`. For ids 1 to 118 it writes the table's size (zeros for papers
// without one) and answers whether a size is known; for other ids it writes nothing and is false.
bool GetStandardPaperSize(std::uint32_t id, StandardPaperSize& size);

// Reading the paper geometry files that harvestor writes beside the inventory, one pair per
// printer: "NAME.standardpapers" and "NAME.custompapers", one line per paper per resolution with
// its printable area (and a custom paper's page) in master units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PaperGeometryLine {
    std::int32_t xResolution = 0, yResolution = 0;
    std::uint32_t paperId = 0;
    std::optional<std::int64_t> pageWidth, pageHeight; // custom papers only
    std::int64_t printableWidth = 0, printableHeight = 0, originX = 0, originY = 0;
};

// The file names of a printer's two files: its raw name with every backslash and slash made "_".
std::string PaperGeometryFileStem(const std::string& rawName);

// The file names of the files of every printer of an inventory, given their raw names in the
// inventory's order, as harvestor gave them: a printer whose name is taken by an earlier one's
// files (as "a/b" and "a\b" both give "a_b") has the first free "NAME (2)", "NAME (3)" ...
std::vector<std::string> PaperGeometryFileStems(const std::vector<std::string>& rawNames);

// The lines of one file (`custom` for a ".custompapers" one). Throws std::runtime_error naming the
// line and its fault for a line of another form. A paper name may hold ", ": the numbers are read
// from both ends of the line.
std::vector<PaperGeometryLine> ReadPaperGeometryLines(std::string_view text, bool custom);

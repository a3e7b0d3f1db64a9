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

// The lines of one file (`custom` for a ".custompapers" one). Throws std::runtime_error naming the
// line and its fault for a line of another form. A paper name may hold ", ": the numbers are read
// from both ends of the line.
std::vector<PaperGeometryLine> ReadPaperGeometryLines(std::string_view text, bool custom);

// The report of an inventory as one self-contained HTML document: inline CSS and SVG, no script,
// nothing fetched. Every text from the inventory is escaped.
#pragma once

#include "tools/propset/InventoryReport.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// A report of more printers than this leaves out the text of every GPD fragment longer than
// kLongFragment bytes (unless told otherwise): the paper-size fragments above all, whose options
// the paper drawings show, and which would make up half of the report.
inline constexpr std::size_t kPrintersWithEveryFragmentText = 200;
inline constexpr std::size_t kLongFragment = 1024;

// What the report says of where it comes from, and how much of it it shows.
struct ReportOrigin {
    std::string source;                    // the inventory file's name as the user gave it
    std::optional<std::int64_t> writtenAt; // the file's last-write time, seconds since 1970 UTC
    std::string programVersion;            // the version of the program that makes the report
    bool everyFragmentText = false;        // the text of every fragment, whatever the number of printers
};

std::string RenderReportHtml(const InventoryReport& report, const ReportOrigin& origin);

// The same document handed to `write` in pieces of about kReportPieceBytes, in order, so that a
// big report need not be held whole.
inline constexpr std::size_t kReportPieceBytes = 1 << 20;
void RenderReportHtml(const InventoryReport& report, const ReportOrigin& origin,
                      const std::function<void(const std::string&)>& write);

inline std::string RenderReportHtml(const InventoryReport& report, const std::string& source) {
    return RenderReportHtml(report, ReportOrigin{source, std::nullopt, "", false});
}

/*
 * Collects SVG symbols for page drawings and hands out their ids. Symbol adds markup only for a
 * combination it has not met; Definitions wraps what has gathered so far, so it must be called
 * after the last Symbol.
 */
#include "tools/propset/ReportDrawings.h"

namespace {

std::string Rect(const char* cls, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    std::string rect = std::string("<rect class=\"") + cls + "\"";
    // SVG takes a missing x or y as 0, so zeros are left out.
    if (x)
        rect += " x=\"" + std::to_string(x) + "\"";
    if (y)
        rect += " y=\"" + std::to_string(y) + "\"";
    return rect + " width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"/>";
}

} // namespace

std::string ReportDrawings::Symbol(std::int64_t width, std::int64_t height,
                                   const std::optional<Area>& printable, bool outside) {
    // The has_value flag keeps a page without an area apart from one whose area is all zeros.
    const Key key{width,
                  height,
                  printable.has_value(),
                  printable ? printable->x : 0,
                  printable ? printable->y : 0,
                  printable ? printable->width : 0,
                  printable ? printable->height : 0,
                  outside};
    // A known key keeps its old number; new ones count up from d1.
    const auto [found, added] = m_ids.emplace(key, m_ids.size() + 1);
    const std::string id = "d" + std::to_string(found->second);
    if (added) {
        m_symbols += "<symbol id=\"" + id + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                     std::to_string(height) + "\" preserveAspectRatio=\"none\">" +
                     Rect(printable ? "page" : "page dashed", 0, 0, width, height);
        // An area without extent draws no rectangle, but its page stays undashed.
        if (printable && printable->width > 0 && printable->height > 0)
            m_symbols += Rect(outside ? "printable outside" : "printable", printable->x, printable->y,
                              printable->width, printable->height);
        m_symbols += "</symbol>\n";
    }
    return id;
}

std::string ReportDrawings::Definitions() const {
    if (m_symbols.empty())
        return "";
    return "<svg class=\"drawings\" width=\"0\" height=\"0\" aria-hidden=\"true\">\n" + m_symbols +
           "</svg>\n";
}

// The paper drawings of the report, shared: each distinct drawing (page, printable area and how it
// is marked, in tenths of a millimetre) is one SVG symbol of the document, and every figure that
// shows it refers to it, so that a big inventory, whose printers mostly have the same papers,
// carries each drawing once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

class ReportDrawings {
public:
    struct Area {
        std::int64_t x, y, width, height; // tenths of a millimetre, from the page's top left corner
    };

    // The id of the symbol for a page of `width` x `height` tenths of a millimetre with its
    // printable area (none for a paper the GPD text does not offer: its page is drawn dashed).
    // `outside`: the printable area does not lie inside the page.
    std::string Symbol(std::int64_t width, std::int64_t height, const std::optional<Area>& printable,
                       bool outside);

    // One hidden <svg> element holding every symbol handed out, in the order of their ids.
    std::string Definitions() const;

private:
    using Key = std::tuple<std::int64_t, std::int64_t, bool, std::int64_t, std::int64_t, std::int64_t,
                           std::int64_t, bool>;
    std::map<Key, std::size_t> m_ids;
    std::string m_symbols;
};

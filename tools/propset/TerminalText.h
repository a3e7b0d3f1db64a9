// Text laid out in the columns of a terminal: how many columns a UTF-8 text takes, and cutting it
// to fit.
#pragma once

#include <string>
#include <string_view>

// The columns that `text` takes: East Asian wide characters and emoji two, combining marks and
// other zero-width characters none, everything else one.
std::size_t DisplayWidth(std::string_view text);

// `text` with control characters shown as "?", cut to at most `width` columns with "…" at the end
// where it is longer.
std::string FitToWidth(std::string_view text, std::size_t width);

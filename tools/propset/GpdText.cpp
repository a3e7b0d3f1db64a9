/*
 * Reads GPD text by searching for keywords line by line, without a full parser.
 * ReadGpdPaperOptions cuts the text into lines and fills the latest option from those that follow
 * it, taking coordinates from FindGpdPair, which tries each "PAIR(" until one reads completely.
 * The small Read helpers share a cursor, `at`, that they move past what they accept. The
 * default-option count and the brace check scan the whole text on their own.
 */
#include "tools/propset/GpdText.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads "-?[0-9]+" at `at`, moving past it.
std::optional<WholeNumber> ReadNumber(std::string_view text, std::size_t& at) {
    // `at` moves only when at least one digit was found, so a lone '-' is refused and leaves the
    // cursor where it was.
    std::size_t end = at;
    if (end < text.size() && text[end] == '-')
        ++end;
    const std::size_t digits = end;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    if (end == digits)
        return std::nullopt;
    std::optional<WholeNumber> number = WholeNumber::Parse(text.substr(at, end - at));
    at = end;
    return number;
}

void SkipSpace(std::string_view text, std::size_t& at) {
    while (at < text.size() && IsGpdSpace(text[at]))
        ++at;
}

bool ReadChar(std::string_view text, std::size_t& at, char expected) {
    if (at >= text.size() || text[at] != expected)
        return false;
    ++at;
    return true;
}

// "PAIR(" has been read up to `at`: the rest of the pair, or nothing.
std::optional<GpdPair> ReadPairBody(std::string_view line, std::size_t at) {
    // `at` is this function's own copy, so a failed attempt does not disturb the search in
    // FindGpdPair.
    SkipSpace(line, at);
    std::optional<WholeNumber> x = ReadNumber(line, at);
    if (!x)
        return std::nullopt;
    SkipSpace(line, at);
    if (!ReadChar(line, at, ','))
        return std::nullopt;
    SkipSpace(line, at);
    std::optional<WholeNumber> y = ReadNumber(line, at);
    if (!y)
        return std::nullopt;
    SkipSpace(line, at);
    if (!ReadChar(line, at, ')'))
        return std::nullopt;
    return GpdPair{*x, *y};
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

bool IsGpdSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view TrimGpdSpace(std::string_view text) {
    while (!text.empty() && IsGpdSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsGpdSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The lines are views into `text`, which must outlive them. A carriage return stays at the end of
// its line, and a text that ends in a line feed gives an empty last line: "a\n" becomes "a" and
// "".
std::vector<std::string_view> GpdLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return lines;
        text.remove_prefix(end + 1);
    }
}

std::optional<GpdPair> FindGpdPair(std::string_view line) {
    constexpr std::string_view kOpen = "PAIR(";
    // A "PAIR(" that does not read as a pair is skipped and the search goes on one character
    // later: "PAIR(a, 1) PAIR(10, 20)" gives 10 and 20.
    for (std::size_t at = line.find(kOpen); at != std::string_view::npos; at = line.find(kOpen, at + 1))
        if (std::optional<GpdPair> pair = ReadPairBody(line, at + kOpen.size()))
            return pair;
    return std::nullopt;
}

std::vector<GpdPaperOption> ReadGpdPaperOptions(std::string_view text) {
    constexpr std::string_view kOption = "*Option:";
    std::vector<GpdPaperOption> options;
    for (const std::string_view line : GpdLines(text)) {
        if (const std::size_t at = line.find(kOption); at != std::string_view::npos) {
            options.push_back(GpdPaperOption{});
            options.back().name = std::string(TrimGpdSpace(line.substr(at + kOption.size())));
            continue;
        }
        // Without this test, back() would be called on an empty vector for lines ahead of the
        // first option.
        if (options.empty())
            continue;
        GpdPaperOption& option = options.back();
        // The table refers to the fields of the current option and is made anew for each line,
        // because a later push_back may move the options in memory.
        const struct {
            std::string_view keyword;
            GpdKeyword& field;
        } keywords[] = {{"*PageDimensions:", option.pageDimensions},
                        {"*PrintableArea:", option.printableArea},
                        {"*PrintableOrigin:", option.printableOrigin}};
        for (const auto& [keyword, field] : keywords)
            if (Contains(line, keyword))
                field = GpdKeyword{true, FindGpdPair(line)};
        constexpr std::string_view kResource = "*rcNameID:";
        if (const std::size_t at = line.find(kResource); at != std::string_view::npos)
            option.resourceName = std::string(TrimGpdSpace(line.substr(at + kResource.size())));
    }
    return options;
}

std::size_t CountGpdDefaultOptions(std::string_view text) {
    constexpr std::string_view kDefault = "*DefaultOption:";
    std::size_t count = 0;
    for (std::size_t at = text.find(kDefault); at != std::string_view::npos;
         at = text.find(kDefault, at + kDefault.size()))
        ++count;
    return count;
}

std::optional<std::string> CheckGpdBraces(std::string_view text) {
    // `depth` is the number of braces open at this point. Comparing totals would not do: "}{" has
    // one of each but fails at its first character, when depth falls to -1. "{{}" ends at depth 1
    // and is reported as one left open.
    long long depth = 0;
    std::size_t lineNumber = 1;
    for (const char c : text) {
        if (c == '\n') {
            ++lineNumber;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth < 0) {
            return "'}' without an open brace on line " + std::to_string(lineNumber);
        }
    }
    if (depth > 0)
        return std::to_string(depth) + " brace(s) left open";
    return std::nullopt;
}

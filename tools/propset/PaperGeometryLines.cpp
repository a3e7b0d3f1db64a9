/*
 * Turns raw printer names into file stems and parses the text of the geometry files into records.
 * The stems are handed out in input order against a set of names already taken, so the same list
 * in another order can give other stems. The parser goes line by line, splits at comma and space,
 * and stops the whole read with an exception at the first malformed line, so a caller never gets a
 * partial list.
 */
#include "tools/propset/PaperGeometryLines.h"

#include "platform/files/Path.h"
#include "platform/text/Utf.h"
#include "tools/propset/WholeNumber.h"

#include <set>

#include <stdexcept>

std::string PaperGeometryFileStem(const std::string& rawName) {
    std::string stem = rawName;
    for (char& c : stem)
        if (c == '\\' || c == '/')
            c = '_';
    return stem;
}

std::vector<std::string> PaperGeometryFileStems(const std::vector<std::string>& rawNames) {
    std::set<std::u16string> taken; // by platform::FileNameKey, as the files' folder compares them
    std::vector<std::string> stems;
    for (const std::string& rawName : rawNames) {
        const std::string base = PaperGeometryFileStem(rawName);
        std::string stem = base;
        // Suffixed stems are taken too: "a/b", "a\b", "a_b (2)" give "a_b", "a_b (2)" and "a_b (2)
        // (2)".
        for (int number = 2; taken.count(platform::FileNameKey(platform::Utf8ToUtf16(stem))); ++number)
            stem = base + " (" + std::to_string(number) + ")";
        taken.insert(platform::FileNameKey(platform::Utf8ToUtf16(stem)));
        stems.push_back(std::move(stem));
    }
    return stems;
}

namespace {

std::optional<std::int64_t> Number(std::string_view text) {
    const std::optional<WholeNumber> number = WholeNumber::Parse(text);
    return number ? number->ToInt64() : std::nullopt;
}

} // namespace

// A final line feed adds no line, but a blank line has a single empty field and throws.
std::vector<PaperGeometryLine> ReadPaperGeometryLines(std::string_view text, bool custom) {
    std::vector<PaperGeometryLine> lines;
    const std::size_t numbersAtEnd = custom ? 6 : 4;
    std::size_t start = 0, lineNumber = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::vector<std::string_view> fields;
        for (std::size_t from = 0;;) {
            const std::size_t comma = line.find(", ", from);
            fields.push_back(line.substr(from, comma == std::string_view::npos ? comma : comma - from));
            if (comma == std::string_view::npos)
                break;
            from = comma + 2;
        }
        const auto fail = [&] {
            throw std::runtime_error("line " + std::to_string(lineNumber) + " is not \"X, Y, ID, NAME, " +
                                     (custom ? "PAGE WIDTH, PAGE HEIGHT, " : "") +
                                     "WIDTH, HEIGHT, ORIGIN X, ORIGIN Y\"");
        };
        // Three leading numbers, at least one name field and the trailing numbers: 8 fields, or 10
        // for custom papers.
        if (fields.size() < 4 + numbersAtEnd)
            fail();
        std::vector<std::int64_t> numbers;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // With "A, B" as the name a standard line has 9 fields; 3 and 4 are skipped, and 7
            // numbers remain as for any other name.
            if (i >= 3 && i < fields.size() - numbersAtEnd)
                continue; // the paper name
            const std::optional<std::int64_t> value = Number(fields[i]);
            // This range makes the narrowing casts below lossless; fail() throws, so an empty
            // value is not dereferenced.
            if (!value || *value < INT32_MIN || *value > INT32_MAX)
                fail();
            numbers.push_back(*value);
        }
        if (numbers[2] < 0 || numbers[2] > 0xFFFF)
            fail();
        PaperGeometryLine parsed;
        parsed.xResolution = static_cast<std::int32_t>(numbers[0]);
        parsed.yResolution = static_cast<std::int32_t>(numbers[1]);
        parsed.paperId = static_cast<std::uint32_t>(numbers[2]);
        // Index 3 is the first number after the name, and the reads must follow the file's field
        // order.
        std::size_t next = 3;
        if (custom) {
            parsed.pageWidth = numbers[next++];
            parsed.pageHeight = numbers[next++];
        }
        parsed.printableWidth = numbers[next++];
        parsed.printableHeight = numbers[next++];
        parsed.originX = numbers[next++];
        parsed.originY = numbers[next++];
        lines.push_back(parsed);
    }
    return lines;
}

#include "tools/propset/RecordEntries.h"

#include "tools/propset/WholeNumber.h"

#include <algorithm>

std::string Quoted(const std::string& text) {
    std::size_t end = std::min<std::size_t>(text.size(), 40);
    while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return "\"" + text.substr(0, end) + (end < text.size() ? "..." : "") + "\"";
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    const std::optional<WholeNumber> number = WholeNumber::Parse(text);
    return number ? number->ToInt64() : std::nullopt;
}

std::optional<std::pair<std::int64_t, std::int64_t>> ParsePairText(const std::string& text) {
    const std::size_t cross = text.find('x');
    if (cross == std::string::npos)
        return std::nullopt;
    const std::optional<std::int64_t> a = ParseInteger(std::string_view(text).substr(0, cross));
    const std::optional<std::int64_t> b = ParseInteger(std::string_view(text).substr(cross + 1));
    if (!a || !b)
        return std::nullopt;
    return std::make_pair(*a, *b);
}

std::optional<std::uint32_t> NumberedEntryId(const std::string& name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::optional<std::int64_t> id = ParseInteger(std::string_view(name).substr(prefix.size()));
    if (!id || *id < 0 || *id > 0xFFFFFFFFll)
        return std::nullopt;
    return static_cast<std::uint32_t>(*id);
}

// Entries "<prefix><id>" of a child set with text values, by id. With `pairForm` (the form's name
// for the fault), every text must be two whole numbers "AxB".
std::map<std::uint32_t, std::string> ReadNumberedTexts(const EntryReader& record, const char* setName,
                                                       std::string_view prefix, const char* pairForm) {
    const EntryReader set(record.PlaceOf(setName), record.Set(setName));
    std::map<std::uint32_t, std::string> texts;
    for (const SetEntry& entry : set.Entries()) {
        const std::optional<std::uint32_t> id = NumberedEntryId(entry.name, prefix);
        if (!id)
            set.Fail(entry.name, "is not named " + std::string(prefix) + "<number>");
        std::string text = *set.Text(entry.name);
        if (pairForm && !ParsePairText(text))
            set.Fail(entry.name, "is " + Quoted(text) + ", not " + pairForm);
        texts[*id] = std::move(text);
    }
    return texts;
}

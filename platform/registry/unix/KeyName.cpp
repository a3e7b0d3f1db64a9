/*
 * Turns UTF-16 key paths and value names into stored names: UTF-8 text, its folded form and the
 * length in UTF-16 units. Paths are cut at backslashes, and each part passes the same checks as a
 * value name, under its own length limit.
 */
#include "platform/registry/unix/KeyName.h"

#include "platform/system/LastError.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Utf.h"

namespace platform::registry {
namespace {

LONG MakeName(std::u16string_view text, DWORD maxUnits, StoredName& out) {
    // The limit counts UTF-16 units, not UTF-8 bytes.
    if (text.size() > maxUnits)
        return ERROR_INVALID_PARAMETER;
    std::string utf8;
    if (!Utf16ToUtf8Exact(text, utf8))
        return ERROR_NO_UNICODE_TRANSLATION;
    // Must precede the move, which leaves utf8 unspecified.
    out.folded = FoldAscii(utf8);
    out.name = std::move(utf8);
    out.units = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

} // namespace

std::string FoldAscii(std::string_view text) {
    return AsciiLowered(text);
}

LONG MakeValueName(const char16_t* text, StoredName& out) {
    if (!text) {
        out = StoredName{};
        return ERROR_SUCCESS;
    }
    return MakeName(std::u16string_view(text), kMaxValueNameUnits, out);
}

LONG SplitKeyPath(const char16_t* path, std::vector<StoredName>& out) {
    out.clear();
    if (!path)
        return ERROR_SUCCESS;
    std::u16string_view rest(path);
    while (!rest.empty() && rest.back() == u'\\')
        rest.remove_suffix(1);
    if (rest.empty())
        return *path ? LONG{ERROR_BAD_PATHNAME} : LONG{ERROR_SUCCESS}; // a path of separators only
    while (true) {
        const std::size_t cut = rest.find(u'\\');
        const std::u16string_view part = rest.substr(0, cut);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        StoredName name;
        // On failure, out keeps the parts already split.
        if (const LONG rc = MakeName(part, kMaxKeyNameUnits, name); rc != ERROR_SUCCESS)
            return rc;
        out.push_back(std::move(name));
        if (cut == std::u16string_view::npos)
            return ERROR_SUCCESS;
        rest.remove_prefix(cut + 1);
    }
}

} // namespace platform::registry

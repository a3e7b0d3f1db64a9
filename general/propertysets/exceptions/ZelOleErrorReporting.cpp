#include "general/propertysets/exceptions/ZelOleErrorReporting.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/ResultMessage.h"
#include "platform/registry/Registry.h"
#include "platform/text/Format.h"
#include "platform/text/Utf.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::size_t kNameBytes = 100; // the name's buffer, terminator included

// The name cut to the name buffer, at a character boundary so that no half character remains.
std::string CutToNameBuffer(std::string text) {
    if (text.size() <= kNameBytes - 1)
        return text;
    std::size_t end = kNameBytes - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end; // text[end] continues a character that starts before it
    text.resize(end);
    return text;
}

// The default value of HKEY_CLASSES_ROOT\<folder>\<guid>, when that key exists: empty when the key
// has no default text. A long name is read whole and then cut, rather than lost to a short buffer.
std::optional<std::string> RegisteredName(const char16_t* folder, const std::u16string& guidText) {
    using namespace platform;
    const std::u16string path = std::u16string(folder) + u"\\" + guidText;
    ScopedKey opened;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, opened.Receive()) != ERROR_SUCCESS)
        return std::nullopt;
    const HKEY key = opened.Get();
    DWORD type = 0;
    DWORD bytes = 0;
    std::u16string value;
    LONG status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        value.resize(bytes / sizeof(char16_t) + 1);
        bytes = static_cast<DWORD>(value.size() * sizeof(char16_t));
        status =
            RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes);
        value.resize(status == ERROR_SUCCESS ? std::min<std::size_t>(bytes / sizeof(char16_t), value.size())
                                             : 0);
        value.resize(std::char_traits<char16_t>::length(value.c_str())); // up to a terminator, if stored
    }
    return CutToNameBuffer(WideToAnsi(value));
}

} // namespace

std::string GetGuidName(const platform::GUID& guid) {
    if (guid == platform::IID_NULL)
        return "IID_NULL";
    const std::u16string guidText = platform::GuidToString(guid);
    if (auto name = RegisteredName(u"Interface", guidText))
        return *name;
    if (auto name = RegisteredName(u"CLSID", guidText))
        return *name;
    return CutToNameBuffer(platform::WideToAnsi(guidText));
}

std::string GetOleErrorText(platform::HRESULT result) {
    using namespace platform;
    std::string text;
    ErrorInfoPtr info;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        SetErrorInfo(0, info); // later readers still find it
        GUID guid{};
        std::optional<std::u16string> source;
        std::optional<std::u16string> description;
        info->GetGUID(&guid);
        info->GetSource(&source);
        info->GetDescription(&description);
        const std::u16string sourceText = source ? *source : u"Unknown class";
        const std::u16string descriptionText = description ? *description : u"No description";
        text = FormatA("%ls/%hs: %ls", sourceText, GetGuidName(guid), descriptionText);
    } else if (!FormatResultMessageA(result, text)) {
        if (ResultFacility(result) == FACILITY_DISPATCH)
            text = FormatA("IDispatch error #%d", static_cast<std::uint32_t>(result) & 0xFFFFu);
        else
            text = FormatA("Unknown error 0x%08X", result);
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

#include "platform/kernel/unix/ObjectNames.h"

#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <unistd.h>

#include <string_view>

namespace platform {
namespace {

constexpr std::size_t kMaxFileName = 255; // NAME_MAX of the shared-memory file system

bool KeepsItsForm(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '{' || c == '}';
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        char16_t p = prefix[i];
        if (p >= u'A' && p <= u'Z')
            p = static_cast<char16_t>(p - u'A' + u'a');
        if (c != p)
            return false;
    }
    return true;
}

} // namespace

std::string KernelObjectFolder() {
    return "/dev/shm";
}

bool KernelObjectPath(const char16_t* name, std::string& path) {
    std::u16string_view text = name ? std::u16string_view(name) : std::u16string_view();
    // The namespace prefixes compare without regard to case, as on the original platform.
    std::string fileName;
    if (StartsWith(text, u"Global\\")) {
        text.remove_prefix(7);
        fileName = "harvestor.G.";
    } else {
        if (StartsWith(text, u"Local\\"))
            text.remove_prefix(6);
        fileName = "harvestor.U" + std::to_string(::geteuid()) + ".";
    }
    std::string utf8;
    if (text.empty() || !Utf16ToUtf8Exact(text, utf8)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeepsItsForm(byte)) {
            fileName.push_back(c);
        } else {
            fileName.push_back('%');
            fileName.push_back(kHex[byte >> 4]);
            fileName.push_back(kHex[byte & 0xF]);
        }
        if (fileName.size() > kMaxFileName) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
    }
    path = KernelObjectFolder() + "/" + fileName;
    return true;
}

} // namespace platform

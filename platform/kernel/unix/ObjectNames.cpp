#include "platform/kernel/unix/ObjectNames.h"

#include "platform/system/LastError.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Hex.h"
#include "platform/text/Utf.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace platform {
namespace {

constexpr std::size_t kMaxFileName = 255; // NAME_MAX of the shared-memory file system
constexpr char kDigestMark = '~';         // escaped in every name, so digest names meet no other
constexpr std::size_t kDigestHexDigits = 64;
constexpr mode_t kUserFolderRights = 0700;
constexpr mode_t kGlobalFolderRights = 0755;

bool FailWith(DWORD code) {
    SetLastError(code);
    return false;
}

bool KeepsItsForm(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '{' || c == '}';
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return StartsWithIgnoringAsciiCase(text, prefix);
}

std::string Escaped(std::string_view utf8) {
    std::string escaped;
    escaped.reserve(utf8.size());
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeepsItsForm(byte)) {
            escaped.push_back(c);
        } else {
            escaped.push_back('%');
            escaped.push_back(HexDigit(byte >> 4));
            escaped.push_back(HexDigit(byte));
        }
    }
    return escaped;
}

// The head of a too long escaped name, '~' and the SHA-256 of the name's UTF-8 form in hex.
bool DigestFileName(std::string_view utf8, std::string escaped, std::string& fileName) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(utf8.data(), utf8.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
        2 * length != kDigestHexDigits)
        return FailWith(ERROR_GEN_FAILURE);
    std::size_t head = kMaxFileName - 1 - kDigestHexDigits;
    // Never half an escape: a cut "%C" would only confuse a reader of the folder.
    if (escaped[head - 1] == '%')
        head -= 1;
    else if (escaped[head - 2] == '%')
        head -= 2;
    fileName.assign(escaped, 0, head);
    fileName.push_back(kDigestMark);
    for (unsigned int i = 0; i < length; ++i) {
        fileName.push_back(HexDigit(digest[i] >> 4));
        fileName.push_back(HexDigit(digest[i]));
    }
    return true;
}

} // namespace

std::string UserObjectFolder() {
    return "/dev/shm/harvestor-" + std::to_string(::geteuid());
}

std::string GlobalObjectFolder() {
    return "/dev/shm/harvestor-global";
}

bool LocateKernelObject(const char16_t* name, KernelObjectLocation& location) {
    std::u16string_view text = name ? std::u16string_view(name) : std::u16string_view();
    // The namespace prefixes compare without regard to case, as on the original platform.
    bool global = false;
    if (StartsWith(text, u"Global\\")) {
        text.remove_prefix(7);
        global = true;
    } else if (StartsWith(text, u"Local\\")) {
        text.remove_prefix(6);
    }
    std::string utf8;
    if (text.empty() || !Utf16ToUtf8Exact(text, utf8))
        return FailWith(ERROR_INVALID_NAME);
    std::string fileName = Escaped(utf8);
    if (fileName.size() > kMaxFileName && !DigestFileName(utf8, fileName, fileName))
        return false;
    location.folder = global ? GlobalObjectFolder() : UserObjectFolder();
    location.fileName = std::move(fileName);
    location.global = global;
    return true;
}

bool KernelObjectPath(const char16_t* name, std::string& path) {
    KernelObjectLocation location;
    if (!LocateKernelObject(name, location))
        return false;
    path = location.Path();
    return true;
}

bool CheckObjectFolder(bool global, bool create) {
    const std::string folder = global ? GlobalObjectFolder() : UserObjectFolder();
    const uid_t owner = global ? 0 : ::geteuid();
    const mode_t rights = global ? kGlobalFolderRights : kUserFolderRights;
    const mode_t forbidden = global ? 022 : 077; // nobody else may make names (nor, in a user's, look)
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            SetLastErrorFromErrno();
            return false;
        }
        if (!create)
            return FailWith(ERROR_FILE_NOT_FOUND);
        if (global && ::geteuid() != 0)
            return FailWith(ERROR_ACCESS_DENIED); // only root makes the machine-wide names
        if (::mkdir(folder.c_str(), rights) == 0) {
            ::chmod(folder.c_str(), rights); // exactly, whatever the umask took away
        } else if (errno != EEXIST) {
            SetLastErrorFromErrno();
            return false;
        }
        if (::lstat(folder.c_str(), &st) != 0) {
            SetLastErrorFromErrno();
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != owner || (st.st_mode & forbidden) != 0)
        return FailWith(ERROR_ACCESS_DENIED);
    // A folder of the right owner that its maker has not yet given the owner's rights (its umask
    // took them): set them. This never opens it to anybody else.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) {
        if (::geteuid() != owner || ::chmod(folder.c_str(), rights) != 0)
            return FailWith(ERROR_ACCESS_DENIED);
    }
    return true;
}

bool IsObjectFile(bool global, const struct stat& st) {
    const uid_t owner = global ? 0 : ::geteuid();
    const mode_t forbidden = global ? 022 : 077;
    return S_ISREG(st.st_mode) && st.st_uid == owner && (st.st_mode & forbidden) == 0;
}

mode_t ObjectFileMode(bool global) {
    return global ? 0644 : 0600;
}

} // namespace platform

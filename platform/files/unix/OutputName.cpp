// What a name stands for before a file is written at it.
#include "platform/files/File.h"

#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

#include <cerrno>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kMaxLinks = 40; // as many as the system itself follows

bool TrustedOwner(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

// The path a link at `path` leads to, relative targets taken from the link's folder.
bool LinkTarget(const std::string& path, std::string& target) {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t size = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (size < 0 || static_cast<std::size_t>(size) >= buffer.size())
        return false;
    buffer.resize(static_cast<std::size_t>(size));
    if (!buffer.empty() && buffer.front() == '/') {
        target = buffer;
        return true;
    }
    const std::size_t slash = path.rfind('/');
    target = slash == std::string::npos ? buffer : path.substr(0, slash + 1) + buffer;
    return true;
}

} // namespace

DWORD CheckOutputName(const char16_t* fileName) {
    if (!fileName || *fileName == 0)
        return ERROR_PATH_NOT_FOUND;
    std::string path = Utf16ToUtf8(fileName);
    for (int link = 0; link <= kMaxLinks; ++link) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return ERROR_SUCCESS; // nothing there: what the write finds on its way tells the rest
        if (S_ISLNK(st.st_mode)) {
            if (!TrustedOwner(st.st_uid))
                return ERROR_CANT_ACCESS_FILE;
            if (!LinkTarget(path, path))
                return ErrorFromErrno(errno);
            continue;
        }
        if (S_ISDIR(st.st_mode))
            return ERROR_ACCESS_DENIED;
        return S_ISREG(st.st_mode) ? ERROR_SUCCESS : ERROR_BAD_FILE_TYPE;
    }
    return ErrorFromErrno(ELOOP);
}

} // namespace platform

#include "platform/files/FileContents.h"

#include "platform/files/File.h"

#include "platform/system/windows/Win32.h"
#include "platform/text/Utf.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace platform {

bool ReadFileContents(const std::string& path, std::string& bytes, int& errorNumber) {
    // The C runtime's wide open takes any path the system does and keeps errno's meaning.
    const std::u16string widePath = Utf8ToUtf16(path);
    const int fd = ::_wopen(win32::Wide(widePath.c_str()), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        errorNumber = errno;
        return false;
    }
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const int got = ::_read(fd, chunk, sizeof chunk);
        if (got < 0) {
            errorNumber = errno;
            ::_close(fd);
            return false;
        }
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::_close(fd);
    return true;
}

int RuntimeFileSize(const char16_t* fileName, std::uint64_t& size) {
    if (!fileName || *fileName == 0)
        return ENOENT;
    // The runtime refuses a folder with EACCES itself, as the message's error numbers expect.
    const int fd = ::_wopen(win32::Wide(fileName), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return errno;
    const long long length = ::_filelengthi64(fd);
    const int result = length < 0 ? errno : 0;
    ::_close(fd);
    if (result == 0)
        size = static_cast<std::uint64_t>(length);
    return result;
}

} // namespace platform

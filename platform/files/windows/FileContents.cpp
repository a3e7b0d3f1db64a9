#include "platform/files/FileContents.h"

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

} // namespace platform

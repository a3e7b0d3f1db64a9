#include "platform/files/FileContents.h"

#include "platform/files/WholeFile.h"
#include "platform/system/LastError.h"
#include "platform/text/Utf.h"

namespace platform {

bool ReadFileContents(const std::string& path, std::string& bytes, int& errorNumber) {
    const DWORD error = ReadWholeFile(Utf8ToUtf16(path).c_str(), bytes);
    if (error == ERROR_SUCCESS)
        return true;
    errorNumber = ErrnoFromError(error);
    return false;
}

} // namespace platform

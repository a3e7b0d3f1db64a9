// The files behind DOMDocument's load and save: a whole file read, and a file written in place of
// another. Failures come back as system error codes.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <memory>
#include <string>

namespace platform::xml {

// Reads the whole file into a buffer with one spare byte at its end; ERROR_SUCCESS or the code of
// the failure (a folder is ERROR_DIRECTORY on unix, ERROR_ACCESS_DENIED on Windows).
DWORD ReadDocumentFile(const std::u16string& path, std::unique_ptr<char[]>& bytes, std::size_t& size);

// A file written in place of the one at a path: the bytes go to a new temporary file beside it,
// which takes the place of the old one (keeping its permissions) only when Commit succeeds. A file
// that is not committed is removed, so a failed save leaves the old file as it was.
class DocumentFile {
public:
    DocumentFile();
    ~DocumentFile();
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;

    DWORD Create(const std::u16string& path);
    DWORD Write(const char* data, std::size_t size);
    DWORD Commit();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform::xml

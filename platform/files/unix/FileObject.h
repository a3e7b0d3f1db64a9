// Internal to the files interface on this platform: what a file handle holds.
#pragma once

#include "platform/system/Handle.h"

#include <string>

namespace platform::detail {

class FileObject final : public HandleObject {
public:
    // `path` is the name the file was opened or made under; `named` is false for a file that has
    // no name in its folder yet (made to be deleted when closed, and not kept so far);
    // `replacesOnKeep` lets keeping it take the name over from a file that nobody holds
    // (CREATE_ALWAYS), where CREATE_NEW never removes a file it did not make.
    FileObject(int fd, std::string path, bool named = true, bool deleteOnClose = false,
               bool replacesOnKeep = false)
        : m_fd(fd), m_path(std::move(path)), m_named(named), m_deleteOnClose(deleteOnClose),
          m_replacesOnKeep(replacesOnKeep) {}
    // Removes the file's name when it is to go and the name still refers to this file.
    ~FileObject() override;

    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    bool Named() const { return m_named; }
    bool ReplacesOnKeep() const { return m_replacesOnKeep; }
    void SetNamed() { m_named = true; }
    void SetDeleteOnClose(bool deleteOnClose) { m_deleteOnClose = deleteOnClose; }

private:
    int m_fd;
    std::string m_path;
    bool m_named;
    bool m_deleteOnClose;
    bool m_replacesOnKeep;
};

// The file behind a handle; null, with ERROR_INVALID_HANDLE, when it is none.
FileObject* AsFile(HANDLE handle);

// CreateFileW with FILE_FLAG_DELETE_ON_CLOSE (DeleteOnClose.cpp); `read` opens it for reading too.
HANDLE CreateDeleteOnCloseFile(const std::string& path, unsigned long creationDisposition, bool read);

} // namespace platform::detail

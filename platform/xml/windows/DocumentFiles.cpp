#include "platform/xml/DocumentFiles.h"

#include "platform/files/File.h"
#include "platform/system/LastError.h"
#include "platform/system/Process.h"
#include "platform/system/windows/Win32.h"

#include <atomic>
#include <cstring>

namespace platform::xml {
namespace {

constexpr DWORD kChunk = 1u << 24;

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

} // namespace

DWORD ReadDocumentFile(const std::u16string& path, std::unique_ptr<char[]>& bytes, std::size_t& size) {
    HandleCloser file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD high = 0;
    const DWORD low = GetFileSize(file.handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS)
        return GetLastError();
    const std::uint64_t known = (static_cast<std::uint64_t>(high) << 32) | low;
    std::size_t capacity = known > 0 ? static_cast<std::size_t>(known) + 1 : 4096;
    bytes.reset(new char[capacity]);
    size = 0;
    for (;;) {
        if (size + 1 >= capacity) {
            std::unique_ptr<char[]> larger(new char[capacity * 2]);
            std::memcpy(larger.get(), bytes.get(), size);
            bytes = std::move(larger);
            capacity *= 2;
        }
        const std::size_t room = capacity - 1 - size;
        DWORD read = 0;
        if (!ReadFile(file.handle, bytes.get() + size, static_cast<DWORD>(room < kChunk ? room : kChunk),
                      &read, nullptr))
            return GetLastError();
        if (read == 0)
            break;
        size += read;
    }
    return ERROR_SUCCESS;
}

struct DocumentFile::State {
    std::u16string path;
    std::u16string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
};

DocumentFile::DocumentFile() = default;

DocumentFile::~DocumentFile() {
    if (m_state && m_state->file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_state->file);
        DeleteFileW(m_state->temporary.c_str());
    }
}

DWORD DocumentFile::Create(const std::u16string& path) {
    static std::atomic<unsigned> counter{0};
    auto state = std::make_unique<State>();
    state->path = path;
    for (int attempt = 0; attempt < 100 && state->file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string suffix =
            ".~" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        state->temporary = path + std::u16string(suffix.begin(), suffix.end());
        state->file = CreateFileW(state->temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (state->file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return GetLastError();
    }
    if (state->file == INVALID_HANDLE_VALUE)
        return ERROR_FILE_EXISTS;
    m_state = std::move(state);
    return ERROR_SUCCESS;
}

DWORD DocumentFile::Write(const char* data, std::size_t size) {
    if (!m_state || m_state->file == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(size < kChunk ? size : kChunk);
        DWORD written = 0;
        if (!WriteFile(m_state->file, data, chunk, &written, nullptr))
            return GetLastError();
        data += written;
        size -= written;
    }
    return ERROR_SUCCESS;
}

DWORD DocumentFile::Commit() {
    if (!m_state || m_state->file == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    DWORD error = FlushFileBuffers(m_state->file) ? ERROR_SUCCESS : GetLastError();
    CloseHandle(m_state->file);
    m_state->file = INVALID_HANDLE_VALUE;
    // The replaced file's attributes (read-only aside, which would refuse the rename) are kept.
    const DWORD attributes = GetFileAttributesW(m_state->path.c_str());
    if (error == ERROR_SUCCESS &&
        !MoveFileExW(m_state->temporary.c_str(), m_state->path.c_str(), MOVEFILE_REPLACE_EXISTING))
        error = GetLastError();
    if (error != ERROR_SUCCESS)
        DeleteFileW(m_state->temporary.c_str());
    else if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(m_state->path.c_str(), attributes);
    return error;
}

} // namespace platform::xml

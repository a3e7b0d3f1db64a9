#include "platform/files/WholeFile.h"

#include "platform/files/File.h"
#include "platform/system/LastError.h"

#include <chrono>
#include <string>
#include <thread>

namespace platform {
namespace {

constexpr DWORD kChunk = 1u << 30;

bool WriteAll(HANDLE file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const BYTE*>(data);
    for (std::size_t done = 0; done < size;) {
        const DWORD chunk = static_cast<DWORD>(size - done < kChunk ? size - done : kChunk);
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, chunk, &written, nullptr))
            return false;
        done += written;
    }
    return true;
}

// The plain way: the file opened for writing, emptied and written.
WholeFileResult WriteInPlace(const char16_t* fileName, const void* data, std::size_t size) {
    HANDLE file = CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return WholeFileResult::CreateFailed;
    const bool written = WriteAll(file, data, size);
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return written ? WholeFileResult::Written : WholeFileResult::WriteFailed;
}

// The file the name stands for: where a symbolic link leads; empty when the name stands for none.
std::u16string FinalPath(const char16_t* fileName) {
    HANDLE probe = CreateFileW(fileName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return {};
    std::u16string path(256, u'\0');
    DWORD length = GetFinalPathNameByHandleW(probe, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length);
        length = GetFinalPathNameByHandleW(probe, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    CloseHandle(probe);
    path.resize(length < path.size() ? length : 0);
    return path;
}

// Keeps the temporary file; another process may hold one of that name for a moment, between
// keeping its own and putting it in place.
bool Keep(HANDLE file) {
    FILE_DISPOSITION_INFO keep{};
    keep.DeleteFile = FALSE;
    for (int attempt = 0;; ++attempt) {
        if (SetFileInformationByHandle(file, FileDispositionInfo, &keep, sizeof keep))
            return true;
        if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == 2000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

WholeFileResult WriteWholeFile(const char16_t* fileName, const void* data, std::size_t size) {
    const DWORD attributes = GetFileAttributesW(fileName);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return WholeFileResult::CreateFailed;
    }
    const std::u16string existing = FinalPath(fileName);
    const std::u16string target = existing.empty() ? std::u16string(fileName) : existing;
    const std::u16string temporary = target + u".tmp";

    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A folder that takes no new files may still hold a file that may be written.
        if (GetLastError() == ERROR_ACCESS_DENIED)
            return WriteInPlace(fileName, data, size);
        return WholeFileResult::CreateFailed;
    }
    if (!WriteAll(file, data, size) || !FlushFileBuffers(file)) {
        const DWORD error = GetLastError();
        CloseHandle(file); // the temporary file goes with its handle
        SetLastError(error);
        return WholeFileResult::WriteFailed;
    }
    if (!Keep(file)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return WholeFileResult::CreateFailed;
    }
    CloseHandle(file);
    const bool placed = existing.empty()
                            ? MoveFileExW(temporary.c_str(), target.c_str(), 0)
                            : ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr);
    if (placed)
        return WholeFileResult::Written;
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    // The file's identity cannot be carried over to a new file (owner, group, a place the folder
    // refuses to change), or the name is a symbolic link that leads nowhere yet: written in place.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
        error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return WriteInPlace(fileName, data, size);
    SetLastError(error);
    return WholeFileResult::CreateFailed;
}

} // namespace platform

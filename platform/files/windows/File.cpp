/*
 * Carries out the platform's file calls through the Windows API. CreateFileW wraps the system
 * handle in a FileObject, a type of its own so that AsFile can tell it from other handle objects;
 * the calls that take a handle use AsFile to get the system handle back, and it sets the last
 * error when it cannot. Reads and writes go out in chunks and come back as one count.
 * RuntimeFileSize uses the C runtime instead and returns an errno value.
 */
#include "platform/files/File.h"

#include "platform/system/LastError.h"
#include "platform/system/windows/Win32.h"
#include "platform/text/Utf.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace platform {
namespace {

class FileObject final : public win32::SystemHandle {
public:
    using SystemHandle::SystemHandle;
};

win32::HANDLE AsFile(HANDLE handle) {
    // The invalid value is ruled out before the cast because dynamic_cast has to read the object
    // behind the pointer, and here there is none.
    auto* file = handle && handle != INVALID_HANDLE_VALUE ? dynamic_cast<FileObject*>(handle) : nullptr;
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return file->Get();
}

constexpr DWORD kChunk = 1u << 30; // the most one system read or write is asked for

constexpr DWORD kDeleteAccess = 0x00010000; // the right to delete the file (DELETE)

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochIntervals = 116444736000000000;

} // namespace

HANDLE CreateFileW(const char16_t* fileName, DWORD desiredAccess, DWORD shareMode, void* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    if (!fileName || *fileName == 0 || security || templateFile) {
        // An empty name wins over the other errors, even with `security` set; a null name counts
        // as an invalid parameter.
        SetLastError(fileName && *fileName == 0 ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A file to be deleted when closed is made with its deletion pending instead of with the
    // system's own flag: the system still deletes it when the handle is closed or the process
    // ends, and SetFileInformationByHandle can take the deletion back, which the flag cannot.
    const bool deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    if (deleteOnClose) {
        // Windows lets a handle mark its file for deletion only if it was opened with this right.
        desiredAccess |= kDeleteAccess;
        flagsAndAttributes &= ~static_cast<DWORD>(FILE_FLAG_DELETE_ON_CLOSE);
    }
    win32::HANDLE file = win32::CreateFileW(win32::Wide(fileName), desiredAccess, shareMode, nullptr,
                                            creationDisposition, flagsAndAttributes, nullptr);
    if (file == win32::kInvalidHandle)
        return INVALID_HANDLE_VALUE;
    if (deleteOnClose) {
        FILE_DISPOSITION_INFO pending{};
        pending.DeleteFile = TRUE;
        if (!win32::SetFileInformationByHandle(file, FileDispositionInfo, &pending, sizeof pending)) {
            // Kept before the clean-up, whose own calls may replace the last error.
            const DWORD error = GetLastError();
            win32::CloseHandle(file);
            win32::DeleteFileW(win32::Wide(fileName));
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
    const DWORD code = GetLastError(); // ERROR_ALREADY_EXISTS for an existing file made anew
    HANDLE handle = new FileObject(file);
    // Making the object may change the last error, so the code from the open is put back.
    SetLastError(code);
    return handle;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               void* /*overlapped*/) {
    if (bytesWritten)
        *bytesWritten = 0;
    win32::HANDLE system = AsFile(file);
    if (!system)
        return FALSE;
    const auto* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        DWORD written = 0;
        // Comparing what is left avoids done + kChunk, which would wrap to 0 at 3 GiB done. A
        // request of 4294967295 bytes becomes three chunks of 1073741824 and one of 1073741823.
        const DWORD chunk = bytesToWrite - done < kChunk ? bytesToWrite - done : kChunk;
        if (!win32::WriteFile(system, bytes + done, chunk, &written, nullptr)) {
            if (bytesWritten)
                *bytesWritten = done;
            return FALSE;
        }
        done += written;
        // A write that succeeds with nothing written would otherwise repeat for ever; the caller
        // sees TRUE and a short count.
        if (written == 0)
            break;
    }
    if (bytesWritten)
        *bytesWritten = done;
    return TRUE;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* /*overlapped*/) {
    if (bytesRead)
        *bytesRead = 0;
    win32::HANDLE system = AsFile(file);
    if (!system)
        return FALSE;
    auto* bytes = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < bytesToRead) {
        DWORD read = 0;
        const DWORD chunk = bytesToRead - done < kChunk ? bytesToRead - done : kChunk;
        if (!win32::ReadFile(system, bytes + done, chunk, &read, nullptr))
            return FALSE;
        // Zero bytes mean the end of the file: the call still succeeds, with a short count. A
        // shorter read above zero only continues the loop.
        if (read == 0)
            break;
        done += read;
    }
    if (bytesRead)
        *bytesRead = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    win32::HANDLE system = AsFile(file);
    if (!system)
        return INVALID_SET_FILE_POINTER;
    std::int64_t offset = distance;
    // The low half goes through uint32_t so that a negative value does not fill the high half with
    // ones: high 1 and low -1 give 0x1FFFFFFFF. Without a high half, -1 keeps its sign and means
    // one byte back.
    if (distanceHigh)
        offset = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
            static_cast<std::uint32_t>(distance));
    std::int64_t position = 0;
    if (!win32::SetFilePointerEx(system, offset, &position, moveMethod))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(position) >> 32);
    // The low half of a good position can equal INVALID_SET_FILE_POINTER, as at 0xFFFFFFFF; the
    // cleared last error lets the caller tell it from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
    win32::HANDLE system = AsFile(file);
    if (!system)
        return INVALID_FILE_SIZE;
    std::int64_t size = 0;
    if (!win32::GetFileSizeEx(system, &size))
        return INVALID_FILE_SIZE;
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(size) >> 32);
    // As in SetFilePointer: a file of 4294967295 bytes returns the same value as a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE file) {
    win32::HANDLE system = AsFile(file);
    return system ? win32::FlushFileBuffers(system) : FALSE;
}

BOOL SetEndOfFile(HANDLE file) {
    win32::HANDLE system = AsFile(file);
    return system ? win32::SetEndOfFile(system) : FALSE;
}

BOOL DeleteFileW(const char16_t* fileName) {
    return win32::DeleteFileW(win32::Wide(fileName));
}

BOOL MoveFileExW(const char16_t* existingName, const char16_t* newName, DWORD flags) {
    // The system can take a null new name as a request to delete the file at restart; here that is
    // refused.
    if (!existingName || !*existingName || !newName || !*newName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return win32::MoveFileExW(win32::Wide(existingName), win32::Wide(newName), flags);
}

BOOL MoveFileW(const char16_t* existingName, const char16_t* newName) {
    return MoveFileExW(existingName, newName, 0);
}

BOOL CreateDirectoryW(const char16_t* pathName, void* security) {
    if (security) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return win32::CreateDirectoryW(win32::Wide(pathName), nullptr);
}

BOOL RemoveDirectoryW(const char16_t* pathName) {
    return win32::RemoveDirectoryW(win32::Wide(pathName));
}

DWORD GetFileAttributesW(const char16_t* fileName) {
    return win32::GetFileAttributesW(win32::Wide(fileName));
}

BOOL SetFileAttributesW(const char16_t* fileName, DWORD attributes) {
    return win32::SetFileAttributesW(win32::Wide(fileName), attributes);
}

bool GetFileWriteTime(const char16_t* fileName, std::int64_t& secondsSince1970) {
    win32::FILE_ATTRIBUTE_DATA data{};
    if (!win32::GetFileAttributesExW(win32::Wide(fileName), 0 /* GetFileExInfoStandard */, &data))
        return false;
    const std::int64_t intervals =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                  data.ftLastWriteTime.dwLowDateTime);
    // Floor division, so that a time before 1970 falls in the second it belongs to.
    const std::int64_t since1970 = intervals - kUnixEpochIntervals;
    // One interval before 1970 gives -(10000000 / 10000000) = -1, where plain division would give
    // 0; exactly -10000000 gives -(19999999 / 10000000) = -1 as well.
    secondsSince1970 = since1970 >= 0 ? since1970 / 10000000 : -((-since1970 + 9999999) / 10000000);
    return true;
}

std::u16string GetCurrentDirectoryText() {
    std::u16string buffer(260, u'\0');
    for (;;) {
        // Returns the length without the terminator if the text fits, otherwise the size needed
        // with it: a need of 300 grows the buffer to 300, and the next call returns 299. It loops
        // because the folder may change between calls.
        const DWORD length =
            win32::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), win32::Wide(buffer.data()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length);
    }
    // "C:\" keeps its separator: without it the text would name drive C's current folder.
    if (buffer.size() > 3 && (buffer.back() == u'\\' || buffer.back() == u'/'))
        buffer.pop_back();
    return buffer;
}

int RuntimeFileSize(const char16_t* fileName, std::uint64_t& size) {
    if (!fileName || *fileName == 0)
        return ENOENT;
    // The runtime refuses a folder with EACCES itself, as the message's error numbers expect.
    const int fd = ::_wopen(win32::Wide(fileName), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return errno;
    const long long length = ::_filelengthi64(fd);
    // errno is read before _close, which may change it.
    const int result = length < 0 ? errno : 0;
    ::_close(fd);
    if (result == 0)
        size = static_cast<std::uint64_t>(length);
    return result;
}

} // namespace platform

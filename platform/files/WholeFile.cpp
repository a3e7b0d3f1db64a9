#include "platform/files/WholeFile.h"

#include "platform/files/File.h"
#include "platform/system/LastError.h"
#include "platform/system/SystemErrno.h"
#include "platform/text/Hex.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace platform {
namespace {

constexpr DWORD kChunk = 1u << 30;
constexpr DWORD kCopyChunk = 1u << 20;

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

// A name for the temporary file beside `base` that no other writer picks: random, and made with
// CREATE_NEW, so that a file of that name is never replaced or removed.
std::u16string TemporaryName(const std::u16string& base) {
    std::random_device random;
    std::u16string name = base + u".";
    for (int i = 0; i < 4; ++i) {
        const unsigned bits = random();
        for (int shift = 0; shift < 16; shift += 4)
            name += HexDigit<char16_t>(bits >> shift, HexCase::Lower);
    }
    return name + u".tmp";
}

// Closes the handle, keeping the last error of what failed before.
void CloseKeepingError(HANDLE file) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
}

// The plain way: the file opened for writing, emptied and written.
WholeFileResult WriteInPlace(const char16_t* fileName, const void* data, std::size_t size) {
    HANDLE file = CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return WholeFileResult::CreateFailed;
    const bool written = WriteAll(file, data, size);
    CloseKeepingError(file);
    return written ? WholeFileResult::Written : WholeFileResult::WriteFailed;
}

// The plain way with the content of a complete file: `source` copied into the file in place.
WholeFileResult CopyInPlace(const char16_t* fileName, const char16_t* source) {
    HANDLE from = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (from == INVALID_HANDLE_VALUE)
        return WholeFileResult::WriteFailed; // the file itself is untouched
    HANDLE to = CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (to == INVALID_HANDLE_VALUE) {
        CloseKeepingError(from);
        return WholeFileResult::CreateFailed;
    }
    const auto buffer = std::make_unique<BYTE[]>(kCopyChunk);
    bool copied = true;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(from, buffer.get(), kCopyChunk, &read, nullptr)) {
            copied = false;
            break;
        }
        if (read == 0)
            break;
        if (!WriteAll(to, buffer.get(), read)) {
            copied = false;
            break;
        }
    }
    CloseKeepingError(to);
    CloseKeepingError(from);
    return copied ? WholeFileResult::Written : WholeFileResult::WriteFailed;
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

WholeFileWriter::~WholeFileWriter() {
    if (m_file != INVALID_HANDLE_VALUE)
        CloseKeepingError(m_file); // the temporary file goes with its handle
}

WholeFileResult WholeFileWriter::Fail(WholeFileResult result, DWORD error) {
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    m_inPlace = std::string();
    m_state = result == WholeFileResult::CreateFailed ? State::OpenFailed : State::WriteFailed;
    m_error = error;
    SetLastError(error);
    return result;
}

bool WholeFileWriter::Open(const char16_t* fileName, WholeFileFlush flush) {
    m_fileName = fileName ? fileName : u"";
    m_flush = flush;
    // Only a regular file is replaced, and only through links of this user's own: never a FIFO
    // (which would hold the run), a device, or a file that another user's link aims at.
    if (const DWORD refused = CheckOutputName(m_fileName.c_str()); refused != ERROR_SUCCESS) {
        Fail(WholeFileResult::CreateFailed, refused);
        return false;
    }
    const DWORD attributes = GetFileAttributesW(m_fileName.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        Fail(WholeFileResult::CreateFailed, ERROR_ACCESS_DENIED);
        return false;
    }
    m_existing = FinalPath(m_fileName.c_str());
    const std::u16string& beside = m_existing.empty() ? m_fileName : m_existing;
    for (int attempt = 0; attempt < 8; ++attempt) {
        m_temporary = TemporaryName(beside);
        m_file = CreateFileW(m_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (m_file != INVALID_HANDLE_VALUE) {
            m_state = State::Temporary;
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_SHARING_VIOLATION)
            break;
    }
    // A folder that takes no new files may still hold a file that may be written.
    if (GetLastError() == ERROR_ACCESS_DENIED) {
        m_state = State::InPlace;
        return true;
    }
    Fail(WholeFileResult::CreateFailed, GetLastError());
    return false;
}

bool WholeFileWriter::Write(const void* data, std::size_t size) {
    switch (m_state) {
    case State::Temporary:
        if (!WriteAll(m_file, data, size)) {
            Fail(WholeFileResult::WriteFailed, GetLastError());
            return false;
        }
        break;
    case State::InPlace:
        m_inPlace.append(static_cast<const char*>(data), size);
        break;
    case State::OpenFailed:
    case State::WriteFailed:
        SetLastError(m_error);
        return false;
    case State::Closed:
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    m_size += size;
    return true;
}

WholeFileResult WholeFileWriter::Commit() {
    switch (m_state) {
    case State::Closed:
        SetLastError(ERROR_INVALID_HANDLE);
        return WholeFileResult::CreateFailed;
    case State::OpenFailed:
        SetLastError(m_error);
        return WholeFileResult::CreateFailed;
    case State::WriteFailed:
        SetLastError(m_error);
        return WholeFileResult::WriteFailed;
    case State::InPlace: {
        const WholeFileResult result = WriteInPlace(m_fileName.c_str(), m_inPlace.data(), m_inPlace.size());
        m_inPlace = std::string();
        m_state = State::Closed;
        return result;
    }
    case State::Temporary:
        break;
    }
    if (m_flush == WholeFileFlush::Before && !FlushFileBuffers(m_file))
        return Fail(WholeFileResult::WriteFailed, GetLastError());
    if (!Keep(m_file))
        return Fail(WholeFileResult::CreateFailed, GetLastError());
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_state = State::Closed;
    const std::u16string target = m_existing.empty() ? m_fileName : m_existing;
    const bool placed = m_existing.empty()
                            ? MoveFileExW(m_temporary.c_str(), target.c_str(), 0)
                            : ReplaceFileW(target.c_str(), m_temporary.c_str(), nullptr, 0, nullptr, nullptr);
    if (placed)
        return WholeFileResult::Written;
    const DWORD error = GetLastError();
    // The file's identity cannot be carried over to a new file (owner, group, a place the folder
    // refuses to change), or the name is a symbolic link that leads nowhere yet: written in place,
    // from the complete temporary file.
    WholeFileResult result = WholeFileResult::CreateFailed;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
        error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        result = CopyInPlace(m_fileName.c_str(), m_temporary.c_str());
    else
        SetLastError(error);
    const DWORD reason = GetLastError();
    DeleteFileW(m_temporary.c_str());
    SetLastError(reason);
    return result;
}

namespace {

// Reads the whole file into the buffer that `grow` holds: grow(used, least) makes room for at least
// `least` bytes after the `used` ones and tells where the room starts and how large it is.
template <class Grow> DWORD ReadWhole(const char16_t* fileName, std::size_t& size, Grow&& grow) {
    size = 0;
    const DWORD attributes = GetFileAttributesW(fileName);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ErrorFromErrno(FolderErrno());
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    auto fail = [file] {
        CloseKeepingError(file);
        return GetLastError();
    };
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    const std::uint64_t known =
        low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS ? 0 : (std::uint64_t{high} << 32) | low;
    std::size_t room = 0;
    char* at = grow(0, known > 0 ? static_cast<std::size_t>(known) : 4096, room);
    for (;;) {
        if (room == 0) {
            // Full at the size the file had: a small read tells whether it grew since.
            char probe[4096];
            DWORD read = 0;
            if (!ReadFile(file, probe, sizeof probe, &read, nullptr))
                return fail();
            if (read == 0)
                break;
            at = grow(size, size + read, room);
            std::memcpy(at, probe, read);
            size += read;
            at += read;
            room -= read;
            continue;
        }
        DWORD read = 0;
        if (!ReadFile(file, at, static_cast<DWORD>(room < kChunk ? room : kChunk), &read, nullptr))
            return fail();
        if (read == 0)
            break;
        size += read;
        at += read;
        room -= read;
    }
    CloseHandle(file);
    return ERROR_SUCCESS;
}

} // namespace

DWORD ReadWholeFile(const char16_t* fileName, std::string& bytes) {
    bytes.clear();
    std::size_t size = 0;
    const DWORD error =
        ReadWhole(fileName, size, [&bytes](std::size_t used, std::size_t least, std::size_t& room) {
            bytes.resize(used + least);
            room = least;
            return bytes.data() + used;
        });
    bytes.resize(error == ERROR_SUCCESS ? size : 0);
    return error;
}

DWORD ReadWholeFile(const char16_t* fileName, std::unique_ptr<char[]>& bytes, std::size_t& size) {
    bytes.reset();
    return ReadWhole(fileName, size, [&bytes](std::size_t used, std::size_t least, std::size_t& room) {
        // One byte more than asked for stays spare at the end.
        std::unique_ptr<char[]> grown(new char[used + least + 1]);
        if (used > 0)
            std::memcpy(grown.get(), bytes.get(), used);
        bytes = std::move(grown);
        room = least;
        return bytes.get() + used;
    });
}

WholeFileResult WriteWholeFile(const char16_t* fileName, const void* data, std::size_t size,
                               WholeFileFlush flush) {
    WholeFileWriter writer;
    if (!writer.Open(fileName, flush))
        return WholeFileResult::CreateFailed;
    if (writer.WritesInPlace())
        return WriteInPlace(fileName, data, size); // the content is whole already: no copy of it
    writer.Write(data, size);
    return writer.Commit();
}

} // namespace platform

#include "general/logging/ZipArchiveFile.h"

#include "platform/files/File.h"
#include "platform/system/LastError.h"

#include <algorithm>
#include <utility>

using namespace platform;

namespace {

ZipArchiveFile& Self(voidpf opaque) {
    return *static_cast<ZipArchiveFile*>(opaque);
}

} // namespace

ZipArchiveFile::ZipArchiveFile(std::u16string path) : m_path(std::move(path)) {
    m_functions.zopen64_file = &ZipArchiveFile::Open;
    m_functions.zread_file = &ZipArchiveFile::Read;
    m_functions.zwrite_file = &ZipArchiveFile::Write;
    m_functions.ztell64_file = &ZipArchiveFile::Tell;
    m_functions.zseek64_file = &ZipArchiveFile::Seek;
    m_functions.zclose_file = &ZipArchiveFile::Close;
    m_functions.zerror_file = &ZipArchiveFile::Error;
    m_functions.opaque = this;
}

ZipArchiveFile::~ZipArchiveFile() = default;

voidpf ZipArchiveFile::Open(voidpf opaque, const void* /*path*/, int mode) {
    ZipArchiveFile& self = Self(opaque);
    if (self.m_file)
        return nullptr; // one opening per change
    DWORD access = 0;
    if (mode & ZLIB_FILEFUNC_MODE_READ)
        access |= GENERIC_READ;
    if (mode & ZLIB_FILEFUNC_MODE_WRITE)
        access |= GENERIC_WRITE;
    const DWORD disposition = (mode & ZLIB_FILEFUNC_MODE_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;
    self.m_file.Reset(CreateFileW(self.m_path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!self.m_file) {
        self.m_openError = GetLastError();
        self.m_failed = true;
        return nullptr;
    }
    DWORD high = 0;
    const DWORD low = GetFileSize(self.m_file.Get(), &high);
    self.m_firstLength = (static_cast<std::uint64_t>(high) << 32) | low;
    self.m_position = 0;
    return &self;
}

bool ZipArchiveFile::MoveTo(std::uint64_t position) {
    LONG high = static_cast<LONG>(position >> 32);
    const DWORD low =
        SetFilePointer(m_file.Get(), static_cast<LONG>(position & 0xFFFFFFFF), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
        m_failed = true;
        return false;
    }
    return true;
}

uLong ZipArchiveFile::Read(voidpf opaque, voidpf /*stream*/, void* buffer, uLong size) {
    ZipArchiveFile& self = Self(opaque);
    DWORD read = 0;
    if (!self.MoveTo(self.m_position) ||
        !ReadFile(self.m_file.Get(), buffer, static_cast<DWORD>(size), &read, nullptr)) {
        self.m_failed = true;
        return 0;
    }
    self.m_position += read;
    return read;
}

// Keeps the original bytes of [from, to) that no earlier write has replaced yet.
bool ZipArchiveFile::KeepOriginal(std::uint64_t from, std::uint64_t to) {
    std::vector<Kept> gaps;
    std::uint64_t cursor = from;
    for (const Kept& kept : m_kept) {
        const std::uint64_t end = kept.offset + kept.bytes.size();
        if (end <= cursor)
            continue;
        if (kept.offset >= to)
            break;
        if (kept.offset > cursor)
            gaps.push_back({cursor, std::string(kept.offset - cursor, '\0')});
        cursor = std::max(cursor, end);
    }
    if (cursor < to)
        gaps.push_back({cursor, std::string(to - cursor, '\0')});
    for (Kept& gap : gaps) {
        DWORD read = 0;
        if (!MoveTo(gap.offset) ||
            !ReadFile(m_file.Get(), gap.bytes.data(), static_cast<DWORD>(gap.bytes.size()), &read, nullptr) ||
            read != gap.bytes.size()) {
            m_failed = true;
            return false;
        }
        m_kept.push_back(std::move(gap));
    }
    std::sort(m_kept.begin(), m_kept.end(), [](const Kept& a, const Kept& b) { return a.offset < b.offset; });
    return true;
}

uLong ZipArchiveFile::Write(voidpf opaque, voidpf /*stream*/, const void* buffer, uLong size) {
    ZipArchiveFile& self = Self(opaque);
    if (self.m_dropWrites) {
        self.m_position += size;
        return size;
    }
    const std::uint64_t end = std::min<std::uint64_t>(self.m_position + size, self.m_firstLength);
    if (self.m_position < end && !self.KeepOriginal(self.m_position, end))
        return 0;
    DWORD written = 0;
    if (!self.MoveTo(self.m_position) ||
        !WriteFile(self.m_file.Get(), buffer, static_cast<DWORD>(size), &written, nullptr))
        self.m_failed = true;
    self.m_position += written;
    return written;
}

ZPOS64_T ZipArchiveFile::Tell(voidpf opaque, voidpf /*stream*/) {
    return Self(opaque).m_position;
}

long ZipArchiveFile::Seek(voidpf opaque, voidpf /*stream*/, ZPOS64_T offset, int origin) {
    ZipArchiveFile& self = Self(opaque);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        self.m_position = offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
        self.m_position += offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_END: {
        DWORD high = 0;
        const DWORD low = GetFileSize(self.m_file.Get(), &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
            self.m_failed = true;
            return -1;
        }
        self.m_position = ((static_cast<std::uint64_t>(high) << 32) | low) + offset;
        return 0;
    }
    default:
        return -1;
    }
}

int ZipArchiveFile::Close(voidpf /*opaque*/, voidpf /*stream*/) {
    return 0; // the handle stays open for Restore; the destructor closes it
}

int ZipArchiveFile::Error(voidpf opaque, voidpf /*stream*/) {
    // The failure flag is never cleared, so one failed operation marks the whole change as failed.
    return Self(opaque).m_failed ? 1 : 0;
}

bool ZipArchiveFile::Restore() {
    if (!m_file)
        return true; // never opened: nothing was changed
    for (const Kept& kept : m_kept) {
        DWORD written = 0;
        if (!MoveTo(kept.offset) || !WriteFile(m_file.Get(), kept.bytes.data(),
                                               static_cast<DWORD>(kept.bytes.size()), &written, nullptr))
            return false;
    }
    return MoveTo(m_firstLength) && SetEndOfFile(m_file.Get());
}
